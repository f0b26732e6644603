// Help pages: the programs' help is a set of HTML pages in the shipped data, opened at an
// anchor with the desktop's opener.
#ifndef VOTRA_VOHELP_H
#define VOTRA_VOHELP_H

#include <string>

// The address of page (a path below the shipped data folder, "dictionary/help/lexwright.html")
// at anchor: a file URL, percent-escaped, with "#anchor" when one is given; empty when the
// page is not a regular file there.
std::string VoHelpURL(const std::string &page, const std::string &anchor);

// Opens that address with xdg-open, detached. False when the page is missing or the opener
// could not be started. Main thread or any other.
bool VoShowHelp(const std::string &page, const std::string &anchor);

#endif
