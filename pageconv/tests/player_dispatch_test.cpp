// The record-dispatch map: flattening of a class chain into an id table and
// routing of ids to handlers or the default handler.
#include <gtest/gtest.h>

#include <string>

#include "pageconv/player/emf_record_handler.h"
#include "pageconv/player/record_dispatch_map.h"

namespace {

class BaseDispatcher : public CRecordDispatchMap {
 public:
  std::string last;
  const RECORDMAP* GetRecordMap() const override { return &recordMap; }
  UINT OnUnhandledRecord(UINT id) override {
    last = "default " + std::to_string(id);
    return 4;
  }
  virtual UINT OnA() { last = "base A"; return 10; }
  virtual UINT OnB() { last = "base B"; return 11; }
  virtual UINT OnC() { last = "base C"; return 12; }

 protected:
  static const RECORDMAP recordMap;
};

const RECORDMAP_ENTRY kBaseEntries[] = {
    RecordMapEntry(3, &BaseDispatcher::OnA),
    RecordMapEntry(5, &BaseDispatcher::OnB),
    RecordMapEntry(3, &BaseDispatcher::OnC),  // listed twice: the first listing wins
    RecordMapEntry(0x80000001u, &BaseDispatcher::OnC),  // negative as a signed id
    RecordMapTerminator(),
};
const RECORDMAP BaseDispatcher::recordMap = {&CRecordDispatchMap::recordMap, kBaseEntries};

class DerivedDispatcher : public BaseDispatcher {
 public:
  const RECORDMAP* GetRecordMap() const override { return &recordMap; }
  // Overrides reach ids declared by the base without an entry of their own.
  UINT OnA() override { last = "derived A"; return 20; }
  virtual UINT OnD() { last = "derived D"; return 21; }
  virtual UINT OnE() { last = "derived E"; return 22; }

 protected:
  static const RECORDMAP recordMap;
};

const RECORDMAP_ENTRY kDerivedEntries[] = {
    RecordMapEntry(5, &DerivedDispatcher::OnD),  // hides the base's entry for 5
    RecordMapEntry(9, &DerivedDispatcher::OnE),
    RecordMapTerminator(),
};
const RECORDMAP DerivedDispatcher::recordMap = {&BaseDispatcher::recordMap, kDerivedEntries};

// A chain that declares no ids at all.
class EmptyDispatcher : public CRecordDispatchMap {
 public:
  UINT OnUnhandledRecord(UINT id) override { return 100 + id; }
};

TEST(RecordDispatchMap, RoutesIdsThroughTheFlattenedChain) {
  DerivedDispatcher d;
  d.BuildDispatchTable();
  EXPECT_EQ(d.GetDispatchSize(), 10);
  struct Case {
    UINT id;
    UINT status;
    const char* handler;
  } cases[] = {
      {3, 20, "derived A"},            // base entry, derived override
      {5, 21, "derived D"},            // derived entry hides the base's
      {9, 22, "derived E"},
      {0, 4, "default 0"},             // id 0 never has an entry
      {4, 4, "default 4"},             // inside the range, no entry
      {10, 4, "default 10"},           // past the largest id
      {0x80000001u, 4, "default 2147483649"},  // negative as a signed value
      {0xFFFFFFFFu, 4, "default 4294967295"},
  };
  for (const Case& c : cases) {
    d.last.clear();
    EXPECT_EQ(d.DispatchRecord(c.id), c.status) << c.id;
    EXPECT_EQ(d.last, c.handler) << c.id;
  }
}

TEST(RecordDispatchMap, FirstListingInOneArrayWins) {
  BaseDispatcher b;
  b.BuildDispatchTable();
  EXPECT_EQ(b.DispatchRecord(3), 10u);
  EXPECT_EQ(b.last, "base A");
  EXPECT_EQ(b.DispatchRecord(5), 11u);
}

TEST(RecordDispatchMap, BuildsOnceAndNotForAnEmptyChain) {
  DerivedDispatcher d;
  EXPECT_EQ(d.FindEntry(3), nullptr);  // not built yet
  EXPECT_EQ(d.DispatchRecord(3), 4u);
  d.BuildDispatchTable();
  const RECORDMAP_ENTRY* first = d.FindEntry(9);
  ASSERT_NE(first, nullptr);
  d.BuildDispatchTable();
  EXPECT_EQ(d.FindEntry(9), first);
  EXPECT_EQ(d.GetDispatchSize(), 10);

  EmptyDispatcher e;
  e.BuildDispatchTable();
  EXPECT_FALSE(e.HasDispatchTable());
  EXPECT_EQ(e.DispatchRecord(1), 101u);
  EXPECT_EQ(e.FindEntry(1), nullptr);
  // Destroying objects with and without a table frees what they own.
  EmptyDispatcher never_built;
}

TEST(RecordDispatchMap, RecordHandlerDeclaresEveryTypeButSixtyNine) {
  CEmfRecordHandler handler;
  handler.BuildDispatchTable();
  EXPECT_EQ(handler.GetDispatchSize(), 123);
  int entries = 0;
  for (int id = 1; id <= 122; ++id) {
    const RECORDMAP_ENTRY* e = handler.FindEntry(id);
    if (id == 69) {
      EXPECT_EQ(e, nullptr);
    } else {
      ASSERT_NE(e, nullptr) << id;
      EXPECT_EQ(e->nId, static_cast<UINT>(id));
      ++entries;
    }
  }
  EXPECT_EQ(entries, 121);
}

}  // namespace
