// Class-based entities of later releases in the kit's release-2000 copy: a MULTILEADER or an
// MPOLYGON comes through with every group of its own as the source holds it, and each kind the
// drawing uses is declared by one CLASS record, whether or not the source declared it (ezdxf
// writes MULTILEADER and MLEADERSTYLE at release 2018 without one).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/dwg/tags.h"
#include "platform/dwgkit/kit_convert.h"
#include "tests/support/dxf_pairs.h"
#include "tests/support/read_file.h"

namespace fs = std::filesystem;

namespace {

using Records = std::map<std::string, std::vector<Pair>>;  // by handle

// The records of a type in a DXF text, by their handle, each without its "0" group.
Records recordsOf(const std::vector<Pair>& pairs, const std::string& type) {
  Records out;
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (pairs[i].code != "0" || pairs[i].value != type) continue;
    std::vector<Pair> r;
    std::string handle;
    for (size_t k = i + 1; k < pairs.size() && pairs[k].code != "0"; ++k) {
      if (pairs[k].code == "5" && handle.empty()) handle = pairs[k].value;
      r.push_back(pairs[k]);
    }
    out[handle] = r;
  }
  return out;
}

// The CLASS records naming the kind.
int classesNaming(const std::vector<Pair>& pairs, const std::string& kind, std::string* isEntity) {
  int n = 0;
  for (size_t i = 0; i + 1 < pairs.size(); ++i)
    if (pairs[i].code == "0" && pairs[i].value == "CLASS" && pairs[i + 1].code == "1" && pairs[i + 1].value == kind) {
      ++n;
      for (size_t k = i + 2; k < pairs.size() && pairs[k].code != "0"; ++k)
        if (pairs[k].code == "281") *isEntity = pairs[k].value;
    }
  return n;
}

// Two values of a group compare as the code's type does: reals and integers by value (the
// writers print them differently), texts and handles as written.
bool sameValue(const std::string& code, const std::string& a, const std::string& b) {
  const rvx::dwg::TagType t = rvx::dwg::tagTypeForCode(std::stoi(code));
  if (t == rvx::dwg::TagType::Double) return std::stod(a) == std::stod(b);
  if (t == rvx::dwg::TagType::Int16 || t == rvx::dwg::TagType::Int32 || t == rvx::dwg::TagType::Int64 ||
      t == rvx::dwg::TagType::Bool)
    return std::stoll(a) == std::stoll(b);
  return a == b;
}

TEST(KitClasses, LaterClassEntitiesKeepTheirGroupsAndAreDeclared) {
  struct Case {
    const char* file;
    const char* kind;
    int count;  // of the kind in the drawing
  } cases[] = {
      {"mleader_mtext_r2018.dxf", "MULTILEADER", 1},
      {"mleader_block_r2018.dxf", "MULTILEADER", 1},
      {"mpolygon_r2018.dxf", "MPOLYGON", 2},
  };
  const fs::path dir = fs::temp_directory_path() / ("rvx_kitclasses_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string source = std::string(RVX_SOURCE_DIR) + "/tests/regen_proxy/fixtures/" + c.file;
    const std::string copy = (dir / c.file).string();
    ASSERT_EQ(ConvertDrawingVersion(source.c_str(), copy.c_str(), "ACAD2000", "DXF"), 0)
        << ConvertDrawingVersionNotes().error;
    const std::vector<Pair> in = dxfPairs(readFile(source)), out = dxfPairs(readFile(copy));
    const Records before = recordsOf(in, c.kind), after = recordsOf(out, c.kind);
    ASSERT_EQ(int(before.size()), c.count);
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [handle, groups] : before) {
      SCOPED_TRACE(handle);
      ASSERT_EQ(after.count(handle), 1u);
      const std::vector<Pair>& kept = after.at(handle);
      ASSERT_EQ(kept.size(), groups.size());
      for (size_t k = 0; k < groups.size(); ++k) {
        EXPECT_EQ(kept[k].code, groups[k].code) << "group " << k;
        if (kept[k].code == groups[k].code)
          EXPECT_TRUE(sameValue(groups[k].code, kept[k].value, groups[k].value))
              << "group " << k << " (" << groups[k].code << "): " << kept[k].value << " for " << groups[k].value;
      }
    }
    std::string isEntity;
    EXPECT_EQ(classesNaming(out, c.kind, &isEntity), 1);
    EXPECT_EQ(isEntity, "1");
    // The multileader's style stays, declared as an object class.
    if (std::string(c.kind) == "MULTILEADER") {
      EXPECT_FALSE(recordsOf(out, "MLEADERSTYLE").empty());
      std::string styleIsEntity;
      EXPECT_EQ(classesNaming(out, "MLEADERSTYLE", &styleIsEntity), 1);
      EXPECT_EQ(styleIsEntity, "0");
    }
  }
  fs::remove_all(dir);
}

}  // namespace
