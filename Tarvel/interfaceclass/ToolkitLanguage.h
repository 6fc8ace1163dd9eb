// The texts the toolkit shows by itself (the buttons of message boxes and
// file dialogs, its stock labels and dialog titles) in the user's language.
#ifndef TARVEL_INTERFACECLASS_TOOLKITLANGUAGE_H
#define TARVEL_INTERFACECLASS_TOOLKITLANGUAGE_H

// Takes the language of the user's locale (LC_ALL, LC_MESSAGES, LANG) for
// the toolkit's texts: the C library's messages category and the toolkit's
// own catalogue. Only messages: numbers, times and character handling stay
// as the programs format and read them. Without that locale on the system,
// or without a catalogue for the language, the texts stay English. Call
// once, at the start of OnInit.
void UseUserLanguageForToolkitTexts();

#endif
