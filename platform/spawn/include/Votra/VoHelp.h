// Help pages: the programs' help is a set of HTML pages in the shipped data, opened at an
// anchor with the desktop's opener.
#ifndef VOTRA_VOHELP_H
#define VOTRA_VOHELP_H

#include <functional>
#include <string>

// The address of page (a path below the shipped data folder, "dictionary/help/lexwright.html")
// at anchor: a file URL, percent-escaped, with "#anchor" when one is given; empty when the
// page is not a regular file there.
std::string VoHelpURL(const std::string &page, const std::string &anchor);

// Opens that address with xdg-open, detached. False when the page is missing or the opener
// could not be started. Main thread or any other.
bool VoShowHelp(const std::string &page, const std::string &anchor);
// The same; when the opener ends without having opened it (no browser, no handler),
// notOpened(the page's file path) is called on a thread of its own, so that the caller can
// tell the user where the page is.
bool VoShowHelp(const std::string &page, const std::string &anchor, std::function<void(const std::string &path)> notOpened);

#endif
