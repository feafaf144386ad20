// Two drawings of the corpus collected side by side, for the tag tests that compare them.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "tests/support/tag_util.h"

// Collects the corpus drawings `first` and `second` (paths from the corpus's top) into *a and *b:
// a fatal failure when the corpus is missing or either does not read to its end without error.
// Called under ASSERT_NO_FATAL_FAILURE.
inline void collectCorpusPair(const std::string& first, const std::string& second, Collected* a, Collected* b) {
  const std::string corpus = corpusDir();
  if (corpus.empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  *a = collectFile(corpus + "/" + first);
  *b = collectFile(corpus + "/" + second);
  ASSERT_EQ(a->error, rvx::dwg::TagError::None);
  ASSERT_EQ(b->error, rvx::dwg::TagError::None);
}
