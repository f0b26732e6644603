// Registers the palette's search and information panel classes and their view builders
// by the names Panels.plist gives them. Main thread only.
#ifndef GW_SEARCH_PANELS_H
#define GW_SEARCH_PANELS_H

void GWRegisterSearchPanels();

#endif
