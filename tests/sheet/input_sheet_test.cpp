/*
 * Checks the discrete-input and analog-input sheets that MakeSensorReport and MakeAnalogInReport
 * write, and the helper that picks an analog number format. Each chosen input of an object gets
 * its records as rows. A discrete input's records are followed by a total row, an input without
 * records gets one dash row, and each object ends with an empty separator row. SetUp adds one
 * named area, which records with area 0 show, while the two sentinel areas show fixed labels.
 * FormatOf follows a written cell's style index into the styles part to recover its number format
 * code.
 */
#include <pugixml.hpp>

#include "sheet/sheet_text.h"
#include "writer_fixture.h"

namespace vedograf::test {
namespace {

// A moment on 1 March 2011 as EncodeDateTime returns it.
double At(int hour, int minute = 0) { return EncodeDateTime(2011, 3, 1, hour, minute); }

class InputSheetTest : public TWriterTest {
 protected:
  void SetUp() override {
    TWriterTest::SetUp();
    // This is area 0, which records naming area 0 show in their area column.
    areas.AddPoint(55.0, 37.0, "Склад");
  }
  // The number format code of a cell, as the styles part defines it.
  std::string FormatOf(const std::string& name, int row) {
    const TRange cell = book->Range(name).Offset(row);
    const TCell* c = cell.Worksheet().Impl().FindCell(cell.Row(), cell.Column());
    // A cell the writer never created has no style to read.
    if (c == nullptr) return "<no cell>";
    pugi::xml_document doc;
    doc.load_string(book->Impl().Parts.at(book->Impl().StylesPart).c_str());
    const pugi::xml_node root = doc.document_element();
    // cellXfs entries are found by position: the lambda counts children until it reaches the
    // cell's style index.
    const int id = root.child("cellXfs").find_child([&, n = 0](pugi::xml_node) mutable { return n++ == c->Style; })
                       .attribute("numFmtId").as_int();
    // Id 2 is a built-in format with no numFmts entry, so its code is given here; other ids are
    // looked up among the defined formats.
    if (id == 2) return "0.00";
    return root.child("numFmts").find_child_by_attribute("numFmtId", std::to_string(id).c_str()).attribute("formatCode").value();
  }
};

TEST(AnalogValueFormat, DecimalsOfTheThreshold) {
  // The format carries as many decimals as the threshold needs, so 0.125 gives three. A whole
  // threshold, zero included, returns an empty string, which leaves the template's format in
  // place.
  EXPECT_EQ(sheet_text::AnalogValueFormat(0.5), "0.0");
  EXPECT_EQ(sheet_text::AnalogValueFormat(12.125), "0.000");
  EXPECT_EQ(sheet_text::AnalogValueFormat(1e-9), "0.000000");
  EXPECT_EQ(sheet_text::AnalogValueFormat(5.0), "");
  EXPECT_EQ(sheet_text::AnalogValueFormat(0.0), "");
}

TEST_F(InputSheetTest, DiscreteInputsOneAndThreeWithTotalsAndEmptyInput) {
  // Inputs 1 and 3 are chosen. Input 1 takes its name from names[0]; input 3 has none and shows
  // IN3.
  req.SensorStates = {1, 0, 2, 0, 0};
  names[0] = "Насос";
  TObjReport& o = AddObject(21, "Поливалка");
  // Area 0 shows the SetUp area and kAreaUnknown shows the no-coordinates label; distances 600 and
  // 1400 appear as 0.6 and 1.4.
  Put(o.InputActivity[0], o.InputCount[0],
      {TInputActivity{0, 600, At(8), At(8, 30)}, TInputActivity{kAreaUnknown, 1400, At(9), At(9, 15)}});
  // Forty-five minutes, which the total row shows as its length; the distance total is 0.6 + 1.4 =
  // 2.0.
  o.InputActiveTime[0] = 0.75 / 24;
  // Input 2 has records but is not chosen: it takes no rows.
  Put(o.InputActivity[1], o.InputCount[1], {TInputActivity{0, 5, At(1), At(2)}});
  Run(MakeSensorReport);

  // Two records, a total, input 3's dash row and a separator.
  EXPECT_EQ(PreparedRows("ObjNum_s"), 5);
  EXPECT_EQ(Number("ObjNum_s", 0), 21);
  EXPECT_EQ(Text("Sensor_s", 0), "Насос");
  EXPECT_EQ(Text("CPoint_s", 0), "Склад");
  EXPECT_EQ(Text("Interval_s", 0), "08:00  01.03.2011  -  08:30  01.03.2011");
  EXPECT_NEAR(Number("Length_s", 0), 0.5 / 24, 1e-9);
  EXPECT_DOUBLE_EQ(Number("Distance_s", 0), 0.6);
  EXPECT_TRUE(Empty("Sensor_s", 1));
  EXPECT_EQ(Text("CPoint_s", 1), "**Нет координат**");
  EXPECT_DOUBLE_EQ(Number("Distance_s", 1), 1.4);
  EXPECT_EQ(Text("Interval_s", 2), "Всего");
  EXPECT_TRUE(Empty("CPoint_s", 2));
  EXPECT_DOUBLE_EQ(Number("Length_s", 2), 0.75 / 24);
  EXPECT_DOUBLE_EQ(Number("Distance_s", 2), 2.0);
  EXPECT_EQ(Text("Sensor_s", 3), "IN3");
  for (const char* name : {"CPoint_s", "Interval_s", "Length_s"}) EXPECT_EQ(Text(name, 3), "-") << name;
  // An input without records leaves its distance empty rather than dashed.
  EXPECT_TRUE(Empty("Distance_s", 3));
  for (const char* name : {"ObjNum_s", "Sensor_s", "CPoint_s", "Interval_s"}) EXPECT_TRUE(Empty(name, 4)) << name;
}

TEST_F(InputSheetTest, AreasOfInputRecordsAndTwoObjects) {
  // Only input 5 is chosen; object 2 has no records and still gets a dash row.
  req.SensorStates = {0, 0, 0, 0, 1};
  TObjReport& a = AddObject(1);
  Put(a.InputActivity[4], a.InputCount[4], {TInputActivity{kNoArea, 0, At(8), At(9)}});
  AddObject(2);
  Run(MakeSensorReport);

  // Object 1 gets a record, a total and a separator; object 2 gets a dash row and a separator.
  EXPECT_EQ(PreparedRows("ObjNum_s"), 3 + 2);
  EXPECT_EQ(Text("Sensor_s", 0), "IN5");
  EXPECT_EQ(Text("CPoint_s", 0), "**Незаданный район**");
  EXPECT_EQ(Text("Interval_s", 1), "Всего");
  EXPECT_EQ(Number("ObjNum_s", 3), 2);
  EXPECT_EQ(Text("Interval_s", 3), "-");
}

TEST_F(InputSheetTest, AnalogTotalDeltaCountsFromEachInputsFirstChange) {
  // A two-hour bias, so the change at 06:00 shows as At(8).
  req.TimeBias = 2.0 / 24;
  // The negative threshold leaves analog input 2 out, while inputs 1 and 3 get rows, threshold 0
  // included.
  req.AnalogThres = {0.0, -1.0, 5.0};
  // names[7] labels the third analog input, as rows 3 and 7 show.
  names[7] = "Давление";
  TObjReport& a = AddObject(31, "Котел");
  Put(a.AnalogChanges[0], a.AnalogCount[0],
      {TAnalogChange{0, 10.0, 10.0, At(6)}, TAnalogChange{kNoArea, 2.0, 12.0, At(7)},
       TAnalogChange{kAreaUnknown, -3.0, 9.0, At(8)}});
  Put(a.AnalogChanges[2], a.AnalogCount[2], {TAnalogChange{0, 1.5, 40.0, At(9)}, TAnalogChange{0, 5.0, 45.0, At(10)}});
  TObjReport& b = AddObject(32);
  Put(b.AnalogChanges[0], b.AnalogCount[0], {TAnalogChange{0, 7.0, 100.0, At(6)}});
  Run(MakeAnalogInReport);

  EXPECT_EQ(PreparedRows("ObjNum_a"), (1 + 3 + 2) + (1 + 1 + 1));
  EXPECT_EQ(Text("Sensor_a", 0), "AN_IN1");
  EXPECT_EQ(Text("CPoint_a", 0), "Склад");
  EXPECT_EQ(Text("CPoint_a", 1), "**Незаданный район**");
  EXPECT_EQ(Text("CPoint_a", 2), "**Нет координат**");
  EXPECT_DOUBLE_EQ(Number("Moment_a", 0), At(8));
  EXPECT_DOUBLE_EQ(Number("Delta_a", 2), -3.0);
  EXPECT_DOUBLE_EQ(Number("NewValue_a", 2), 9.0);
  // TotalDelta starts at 0 on an input's first change and adds only the later deltas: 2, then 2 +
  // (-3) = -1; the first delta of 10 is not counted.
  EXPECT_DOUBLE_EQ(Number("TotalDelta_a", 0), 0.0);
  EXPECT_DOUBLE_EQ(Number("TotalDelta_a", 1), 2.0);
  EXPECT_DOUBLE_EQ(Number("TotalDelta_a", 2), -1.0);
  EXPECT_EQ(Text("Sensor_a", 3), "Давление");
  EXPECT_DOUBLE_EQ(Number("TotalDelta_a", 3), 0.0);
  EXPECT_DOUBLE_EQ(Number("TotalDelta_a", 4), 5.0);
  // Row 5 separates object 31 from object 32.
  EXPECT_TRUE(Empty("Sensor_a", 5));
  EXPECT_EQ(Number("ObjNum_a", 6), 32);
  EXPECT_DOUBLE_EQ(Number("TotalDelta_a", 6), 0.0);
  EXPECT_EQ(Text("Sensor_a", 7), "Давление");
  // Input 3 of object 32 has no changes, so it gets one row of dashes.
  for (const char* name : {"CPoint_a", "Moment_a", "Delta_a", "NewValue_a", "TotalDelta_a"}) {
    EXPECT_EQ(Text(name, 7), "-") << name;
  }
}

TEST_F(InputSheetTest, AnalogValuesShowTheDecimalsOfTheirThreshold) {
  // Thresholds with one, three and no decimals, one per analog input; each input's single change
  // lands on rows 0, 1 and 2.
  req.AnalogThres = {0.5, 0.125, 5.0};
  TObjReport& a = AddObject(31, "Котел");
  for (int k = 0; k < 3; ++k) Put(a.AnalogChanges[k], a.AnalogCount[k], {TAnalogChange{0, 1.0, 10.25, At(6 + k)}});
  Run(MakeAnalogInReport);

  for (const char* name : {"Delta_a", "NewValue_a", "TotalDelta_a"}) {
    EXPECT_EQ(FormatOf(name, 0), "0.0") << name;
    EXPECT_EQ(FormatOf(name, 1), "0.000") << name;
    EXPECT_EQ(FormatOf(name, 2), "0.00") << name;  // a whole threshold keeps the template's
  }
  EXPECT_DOUBLE_EQ(Number("NewValue_a", 0), 10.25);  // the value itself is kept whole
  // The moment column gets no format that depends on the threshold.
  EXPECT_EQ(FormatOf("Moment_a", 0), FormatOf("Moment_a", 2));
}

}  // namespace
}  // namespace vedograf::test
