/*
 * Registers the seven search panel classes first and then, through GWRegisterInfoPanels, the
 * information panels, so that this one call is enough for both groups of panels.
 */
#include "GWSearchPanels.h"

#include "GWCategorySearch.h"
#include "GWCodeSearch.h"
#include "GWComplexSearch.h"
#include "GWEmojiSearch.h"
#include "GWFavoriteSearch.h"
#include "GWHandwritingSearch.h"
#include "GWInfoPanels.h"
#include "GWRadicalSearch.h"

void GWRegisterSearchPanels() {
  GWComplexSearch::registerClass();
  GWRadicalSearch::registerClass();
  GWCategorySearch::registerClass();
  GWFavoriteSearch::registerClass();
  GWEmojiSearch::registerClass();
  GWHandwritingSearch::registerClass();
  GWCodeSearch::registerClass();
  GWRegisterInfoPanels();
}
