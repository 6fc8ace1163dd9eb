// The system's reason for a failure (an errno value) as text for the user:
// the C library's own words, in the user's language once the program has
// taken its messages locale from the environment.
#ifndef PLATFORM_ERRORTEXT_H
#define PLATFORM_ERRORTEXT_H

#include <string>

// Takes the messages locale (LC_MESSAGES) from the environment, as a program
// of the desktop does: the system's reasons read in the user's language.
// The other categories (numbers, character types) stay as they are. Called
// once at the start of a program, before its threads.
void UseUserMessageLocale();

// The text of errno value err, in UTF-8. Any thread may call.
std::string SystemErrorText(int err);

#endif
