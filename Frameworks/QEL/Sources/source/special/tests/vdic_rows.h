// Table-driven checks of the generated-dictionary tests: a reading, the status its search
// answers and the entries it leaves.
#ifndef VDIC_ROWS_H
#define VDIC_ROWS_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vdic_support.h"

namespace vdic {

struct Row {
  const char *reading;
  int status;
  std::vector<std::string> entries;  // Entries(): "<covered> <dic> <grammar>: notations"
};

// For each row, find(list) on a fresh list for the reading answers the row's status and
// leaves its entries, every record well-formed.
template <typename Rows, typename Find>
void ExpectRows(const Rows &rows, Find find) {
  for (const Row &row : rows) {
    SCOPED_TRACE(row.reading);
    List l(row.reading);
    EXPECT_EQ(find(l), row.status);
    EXPECT_EQ(Entries(l.list), row.entries);
    EXPECT_EQ(CheckWellFormed(l.list), "");
  }
}

}  // namespace vdic

#endif
