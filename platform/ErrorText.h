// The system's reason for a failure (an errno value) as text for the user:
// the C library's own words, in the user's language once the program has
// taken its messages locale from the environment.
#ifndef PLATFORM_ERRORTEXT_H
#define PLATFORM_ERRORTEXT_H

#include <string>

// Takes the user's messages locale (LC_MESSAGES, from LC_ALL, LC_MESSAGES
// or LANG) for the system's reasons, with UTF-8 characters like the
// program's own texts. The process's locale is left as it is: with the
// character type of the "C" locale that the window kit keeps, a process-wide
// messages locale would make the C library hand out its translations as
// question marks, and keep them so for every later caller. Called once at
// the start of a program; without it the reasons stay in English.
void UseUserMessageLocale();

// The text of errno value err, in UTF-8. Any thread may call.
std::string SystemErrorText(int err);

#endif
