// Character classes and kana conversions.
