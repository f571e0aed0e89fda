// The worker's own walk over a table's data pages hands out the pages
// libmdb's walk hands out, in the same order and byte for byte: rows are then
// cracked by libmdb from the same bytes, so every value read is unchanged.

// glib first: mdbtools.h includes it inside an extern "C" block.
#include <glib.h>
#include <mdbtools.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "db/provider/page_walk.h"
#include "db_test_util.h"
#include "fleet.h"

namespace vedograf::test {
namespace {

using db::worker::TDataPageWalk;
using db::worker::TPageFile;

struct TPage {
  std::uint32_t Number;
  std::vector<unsigned char> Bytes;
  bool operator==(const TPage&) const = default;
};

std::vector<TPage> LibmdbPages(MdbHandle* mdb, MdbTableDef* t) {
  std::vector<TPage> pages;
  mdb_rewind_table(t);
  while (mdb_read_next_dpg(t)) pages.push_back({t->cur_phys_pg, {mdb->pg_buf, mdb->pg_buf + mdb->fmt->pg_size}});
  return pages;
}

// How many tables each walk was compared on, by kind of usage map.
struct TCompared {
  int Direct = 0, Indirect = 0;
};

// Compares the two walks on every table of the file's catalog.
TCompared CompareWalks(const std::filesystem::path& path) {
  SCOPED_TRACE(path.string());
  TCompared n;
  MdbHandle* mdb = mdb_open(path.c_str(), MDB_NOFLAGS);
  if (mdb == nullptr) return n;
  if (mdb_read_catalog(mdb, MDB_TABLE) != nullptr) {
    const std::size_t pageSize = mdb->fmt->pg_size;
    for (unsigned i = 0; i < mdb->num_catalog; ++i) {
      auto* e = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
      if (e->object_type != MDB_TABLE) continue;
      MdbTableDef* t = mdb_read_table(e);
      if (t == nullptr) continue;
      if (t->usage_map != nullptr && t->map_sz >= 5) {
        SCOPED_TRACE(e->object_name);
        TPageFile file(path.string(), pageSize, mdb->f->db_key);
        TDataPageWalk walk(file, {t->usage_map, static_cast<std::size_t>(t->map_sz)}, e->table_pg);
        if (walk.Walkable()) {
          std::vector<TPage> own;
          std::vector<unsigned char> page(pageSize);
          while (walk.Next(page.data())) own.push_back({walk.Current(), page});
          const std::vector<TPage> theirs = LibmdbPages(mdb, t);
          EXPECT_EQ(own.size(), theirs.size());
          EXPECT_TRUE(own == theirs);
          ++(t->usage_map[0] == 0 ? n.Direct : n.Indirect);
        }
      }
      mdb_free_tabledef(t);
    }
  }
  mdb_close(mdb);
  return n;
}

TEST(PageWalk, RealAccessFiles) {
  const std::filesystem::path dir = SamplesDir();
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no sample files beside the project";
  TCompared all;
  for (const auto& f : std::filesystem::directory_iterator(dir)) {
    const TCompared n = CompareWalks(f.path());
    all.Direct += n.Direct;
    all.Indirect += n.Indirect;
  }
  EXPECT_GT(all.Direct, 20);
}

// Generated logs: small and large enough for maps kept on map pages, plain
// and RC4-encoded, and with data pages damaged (the walk decides by a page's
// kind and owner, which damage changes).
TEST(PageWalk, GeneratedLogs) {
  TTempDir dir;
  jet::TFleetOptions big;
  big.Objects = 12;
  big.Days = 6;
  big.IntervalSeconds = 10;
  jet::WriteFleetDatabase(dir / "big.mdb", big);
  const TCompared n = CompareWalks(dir / "big.mdb");
  EXPECT_GT(n.Indirect, 0);

  jet::TFleetOptions small;
  small.Objects = 3;
  small.Days = 1;
  small.DbKey = 0x1234ABCD;
  jet::WriteFleetDatabase(dir / "rc4.mdb", small);
  EXPECT_GT(CompareWalks(dir / "rc4.mdb").Direct, 0);

  const std::vector<std::uint8_t> good = ReadBytes(dir / "big.mdb");
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    std::vector<std::uint8_t> bytes = good;
    std::mt19937 rng(seed);
    for (int k = 0; k < 40; ++k) {
      const std::size_t page = 1 + rng() % (bytes.size() / 4096 - 1);
      if (bytes[page * 4096] != 0x01) continue;  // only data pages: libmdb trusts the rest
      bytes[page * 4096 + rng() % 8] = static_cast<std::uint8_t>(rng());
    }
    WriteBytes(dir / "damaged.mdb", bytes);
    CompareWalks(dir / "damaged.mdb");
  }
}

}  // namespace
}  // namespace vedograf::test
