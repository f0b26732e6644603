// Fonts of the palette tests (resources/fonts/test-fonts.conf: Noto CJK and DejaVu).
#pragma once

#include "GWFontManager.h"

#include <gtest/gtest.h>

inline GWFont NotoSans(double size = 13) { return GWFontManager::fontWithName("NotoSansCJKjp-Regular", size); }
inline GWFont NotoSerif(double size = 13) { return GWFontManager::fontWithName("NotoSerifCJKjp-Regular", size); }
inline GWFont DejaVu(double size = 13) { return GWFontManager::fontWithName("DejaVuSans", size); }

// UTF-8 of UTF-16, for messages and comparisons with plist strings.
inline std::string U8(const std::u16string &s) { return GWUtf8(s); }
