
/*
 * Checks the fuel-summary and load/drain sheets that MakeFuelReport and MakeLoadReport write from
 * per-object fuel channels. Each chosen channel gets a row. Several channels add a total row whose
 * sums and shifted template formulas reach back over the channel rows, and each object ends with
 * an empty separator row. Summary fills one channel of an object and Channels picks the channels
 * the request covers; each test then calls Run and reads named columns by row offset. A test that
 * writes a second sheet reopens the template first, since Run writes into the current book while
 * the objects already added stay.
 */
#include "sheet/sheet_text.h"
#include "writer_fixture.h"

namespace vedograf::test {
namespace {

// A moment in March 2011 as EncodeDateTime returns it; the load sheet shows it shifted by
// req.TimeBias.
double At(int day, int hour, int minute = 0) { return EncodeDateTime(2011, 3, day, hour, minute); }

// The consumption formula as the template holds it. A single-channel block writes it unchanged,
// while a total row gets its same-row references moved up by the channel count, so RC[-9] becomes
// R[-2]C[-9] for two channels.
const char* const kTemplateConsumption = "=IF(RC[-9]>0,INDEX(C[-1],ROW())*100/RC[-9],0)";

class FuelSheetTest : public TWriterTest {
 protected:
  // Channel is 1-based, so channel 3 fills Fuel[2]. Every summary gets the same 200000 distance,
  // which the sheet shows as 200, and is marked as read; tests clear HasReadings afterwards to
  // model a sensor without data.
  static void Summary(TObjReport& o, int channel, float start, float end, float load, int loads, float drain,
                      int drains) {
    TFuelSummary& f = o.Fuel[channel - 1];
    f.StartLevel = start;
    f.EndLevel = end;
    f.Distance = 200000.0f;
    f.LoadVolume = load;
    f.LoadCount = loads;
    f.DrainVolume = drain;
    f.DrainCount = drains;
    f.HasReadings = true;
  }
  // Entries are channels 1, 2 and 3 in order; only true entries get rows on the sheets.
  void Channels(bool c1, bool c2, bool c3) { req.FuelSensors = {c1, c2, c3}; }
};

TEST_F(FuelSheetTest, ChannelsOneAndThreeTotalRowAndSeparator) {
  // Channels 1 and 3 give two channel rows, a total row at offset 2 and an empty separator at
  // offset 3, hence four prepared rows.
  Channels(true, false, true);
  TObjReport& o = AddObject(15, "Самосвал");
  Summary(o, 1, 100.0f, 60.0f, 50.0f, 1, -35.5f, 1);
  Summary(o, 3, 80.0f, 70.0f, 0.0f, 0, 0.0f, 0);
  Run(MakeFuelReport);

  EXPECT_EQ(PreparedRows("ObjNum_f"), 4);
  EXPECT_EQ(Number("ObjNum_f", 0), 15);
  EXPECT_EQ(Text("ObjName_f", 0), "Самосвал");
  EXPECT_DOUBLE_EQ(Number("Distance_f", 0), 200.0);
  EXPECT_EQ(Number("Sensor_f", 0), 1);
  EXPECT_EQ(Number("Sensor_f", 1), 3);
  EXPECT_DOUBLE_EQ(Number("SLevel_f", 0), 100.0);
  EXPECT_DOUBLE_EQ(Number("FLevel_f", 0), 60.0);
  EXPECT_DOUBLE_EQ(Number("LoadV_f", 0), 50.0);
  EXPECT_EQ(Number("LoadC_f", 0), 1);
  // The drain is stored as -35.5 and shown as its size.
  EXPECT_DOUBLE_EQ(Number("UnloadV_f", 0), 35.5);
  EXPECT_EQ(Number("UnloadC_f", 0), 1);
  for (int row : {0, 1}) {
    EXPECT_TRUE(Empty("CConsump_f", row));
    EXPECT_TRUE(Empty("OConsump_f", row));
    // The actual consumption is per channel; the norm is the vehicle's.
    EXPECT_EQ(Formula("RConsump_f", row), "=RC[-6]+RC[-4]-RC[-2]-RC[-5]");
    EXPECT_TRUE(Empty("LConsump_f", row));
  }
  EXPECT_EQ(Text("Sensor_f", 2), "Всего");
  for (const char* name : {"LoadV_f", "LoadC_f", "UnloadV_f", "UnloadC_f", "RConsump_f"}) {
    // Each total sums the channel rows above it, nearest first; with three channels a third term
    // R[-3]C appears.
    EXPECT_EQ(Formula(name, 2), "=R[-1]C+R[-2]C") << name;
  }
  // The norm once, from the vehicle's mileage on its own row.
  EXPECT_DOUBLE_EQ(Number("Distance_f", 2), 200.0);
  EXPECT_EQ(Formula("LConsump_f", 2), "=RC[-10]*Consump/100");
  // R[-2] is the block's first channel row, because the template's RC[-9] was shifted by the two
  // channels.
  EXPECT_EQ(Formula("CConsump_f", 2), "=IF(R[-2]C[-9]>0,INDEX(C[-1],ROW())*100/R[-2]C[-9],0)");
  EXPECT_EQ(Formula("OConsump_f", 2), "=RC[-3]-RC[-1]");
  for (const char* name : {"RConsump_f", "CConsump_f", "OConsump_f", "LConsump_f"}) {
    // Offset 3 is the separator between objects and carries none of the formulas.
    EXPECT_TRUE(Empty(name, 3)) << name;
  }
}

TEST_F(FuelSheetTest, ThreeChannelsTwoObjectsAndOneChannelKeepsTemplateFormulas) {
  Channels(true, true, true);
  // Start levels are 10, 20 and 30 on channels 1 to 3. Three channel rows, a total and a separator
  // make a five-row block, so the second object starts at offset 5.
  for (std::int32_t n : {1, 2}) {
    TObjReport& o = AddObject(n);
    for (int c = 1; c <= 3; ++c) Summary(o, c, 10.0f * c, 5.0f, 0.0f, 0, 0.0f, 0);
  }
  Run(MakeFuelReport);
  EXPECT_EQ(PreparedRows("ObjNum_f"), 10);
  for (int base : {0, 5}) {
    EXPECT_EQ(Number("Sensor_f", base + 2), 3);
    EXPECT_EQ(Formula("LoadV_f", base + 3), "=R[-1]C+R[-2]C+R[-3]C");
    EXPECT_EQ(Formula("CConsump_f", base + 3), "=IF(R[-3]C[-9]>0,INDEX(C[-1],ROW())*100/R[-3]C[-9],0)");
    EXPECT_TRUE(Empty("LConsump_f", base + 4));
  }
  EXPECT_EQ(Number("ObjNum_f", 5), 2);

  // A fresh template, because Run writes into the current book; the two objects from above are
  // kept.
  book = TWorkbook::Open(VEDOGRAF_TEMPLATE_PATH);
  Channels(false, true, false);
  Run(MakeFuelReport);
  // One channel leaves no total row: each object has its channel row and a separator, 2 × 2 = 4
  // rows.
  EXPECT_EQ(PreparedRows("ObjNum_f"), 4);
  EXPECT_EQ(Number("Sensor_f", 0), 2);
  // With one channel nothing is shifted and the channel row keeps the template's formulas.
  EXPECT_EQ(Formula("CConsump_f", 0), kTemplateConsumption);
  EXPECT_EQ(Formula("OConsump_f", 0), "=RC[-3]-RC[-1]");
  EXPECT_TRUE(Empty("RConsump_f", 1));
  EXPECT_TRUE(Empty("CConsump_f", 1));
  EXPECT_EQ(Number("ObjNum_f", 2), 2);
  // Offset 2 is object 2's channel 2 row, with start level 10 × 2.
  EXPECT_DOUBLE_EQ(Number("SLevel_f", 2), 20.0);
}

TEST_F(FuelSheetTest, SensorWithoutReadingsShowsNoLevels) {
  Channels(true, true, false);
  TObjReport& two = AddObject(7);  // sensor 2 not fitted
  Summary(two, 1, 100.0f, 60.0f, 50.0f, 1, 0.0f, 0);
  Summary(two, 2, 1.0f, 1.0f, 0.0f, 0, 0.0f, 0);
  // Summary marked channel 2 as read, so the flag is cleared after it; the row keeps the mileage
  // but loses levels and movements.
  two.Fuel[1].HasReadings = false;
  TObjReport& none = AddObject(8);  // no sensor read at all
  Summary(none, 1, 1.0f, 1.0f, 0.0f, 0, 0.0f, 0);
  Summary(none, 2, 1.0f, 1.0f, 0.0f, 0, 0.0f, 0);
  none.Fuel[0].HasReadings = none.Fuel[1].HasReadings = false;
  Run(MakeFuelReport);

  EXPECT_DOUBLE_EQ(Number("SLevel_f", 0), 100.0);
  EXPECT_EQ(Text("SLevel_f", 1), "нет данных");
  for (const char* name : {"FLevel_f", "LoadV_f", "LoadC_f", "UnloadV_f", "UnloadC_f", "RConsump_f"}) {
    EXPECT_TRUE(Empty(name, 1)) << name;
  }
  EXPECT_DOUBLE_EQ(Number("Distance_f", 1), 200.0);
  // The total adds the empty row as nothing.
  EXPECT_EQ(Formula("RConsump_f", 2), "=R[-1]C+R[-2]C");
  EXPECT_EQ(Formula("LConsump_f", 2), "=RC[-10]*Consump/100");

  // Object 8 starts at offset 4, after object 7's two channel rows, total and separator; its total
  // row is offset 6.
  for (int row : {4, 5}) EXPECT_EQ(Text("SLevel_f", row), "нет данных");
  // Without any reading only the mileage and its norm are left.
  EXPECT_DOUBLE_EQ(Number("Distance_f", 6), 200.0);
  EXPECT_EQ(Formula("LConsump_f", 6), "=RC[-10]*Consump/100");
  for (const char* name : {"LoadV_f", "UnloadV_f", "RConsump_f", "CConsump_f", "OConsump_f"}) {
    EXPECT_TRUE(Empty(name, 6)) << name;
  }

  // With one sensor the norm stays beside the mileage; what needs readings goes.
  book = TWorkbook::Open(VEDOGRAF_TEMPLATE_PATH);
  Channels(false, true, false);
  // Only object 7 is kept, whose channel 2 has no readings.
  objects.resize(1);
  Run(MakeFuelReport);
  EXPECT_EQ(Text("SLevel_f", 0), "нет данных");
  EXPECT_EQ(Formula("LConsump_f", 0), "=RC[-10]*Consump/100");
  for (const char* name : {"RConsump_f", "CConsump_f", "OConsump_f"}) EXPECT_TRUE(Empty(name, 0)) << name;

  book = TWorkbook::Open(VEDOGRAF_TEMPLATE_PATH);
  // The load sheet, with the same single unread channel, marks the interval and leaves volume and
  // load empty.
  Run(MakeLoadReport);
  EXPECT_EQ(Text("Interval_l", 0), "нет данных");
  EXPECT_TRUE(Empty("Volume_l", 0));
  EXPECT_TRUE(Empty("Load_l", 0));
}

TEST_F(FuelSheetTest, SameRowReferencesMoveUpByTheChannelCount) {
  using sheet_text::ShiftSameRowRefs;
  // Only references with a bare R move: R[1]C already has a row offset and R1C1 is absolute, so
  // both stay as written.
  EXPECT_EQ(ShiftSameRowRefs("=RC[-9]/100", 2), "=R[-2]C[-9]/100");
  EXPECT_EQ(ShiftSameRowRefs("=RC+RC[1]-R[1]C", 3), "=R[-3]C+R[-3]C[1]-R[1]C");
  EXPECT_EQ(ShiftSameRowRefs("=R1C1", 2), "=R1C1");
}

TEST_F(FuelSheetTest, LoadsAndDrainsWithAbsoluteVolumes) {
  Channels(true, true, false);
  TObjReport& o = AddObject(40, "Бензовоз");
  // Three events on channel 1: a load of 120, a drain of -35.5 and a zero-volume one, which the
  // sheet labels as a load.
  Put(o.Fuel[0].Events, o.Fuel[0].EventCount,
      {TFuelEvent{120.0f, At(1, 8), At(1, 8, 10)}, TFuelEvent{-35.5f, At(1, 14), At(1, 14, 5)},
       TFuelEvent{0.0f, At(2, 9), At(2, 9, 1)}});
  o.Fuel[0].HasReadings = o.Fuel[1].HasReadings = true;
  // Object 41 reads channel 1 but has no events; its channel 2 stays unread.
  AddObject(41).Fuel[0].HasReadings = true;
  // A one-hour bias, so the 08:00 event shows as 09:00.
  req.TimeBias = 1.0 / 24;
  Run(MakeLoadReport);

  // Object 40 gets three event rows, channel 2's dash row and a separator; object 41 gets a dash
  // row, a no-data row and a separator.
  EXPECT_EQ(PreparedRows("ObjNum_l"), (1 + 3 + 1) + (1 + 1 + 1));
  EXPECT_EQ(Number("Sensor_l", 0), 1);
  EXPECT_EQ(Text("Interval_l", 0), "09:00  01.03.2011  -  09:10  01.03.2011");
  EXPECT_DOUBLE_EQ(Number("Volume_l", 0), 120.0);
  EXPECT_EQ(Text("Load_l", 0), "заправка");
  // The sensor number appears only on a channel's first event row.
  EXPECT_TRUE(Empty("Sensor_l", 1));
  EXPECT_DOUBLE_EQ(Number("Volume_l", 1), 35.5);
  EXPECT_EQ(Text("Load_l", 1), "слив");
  EXPECT_EQ(Text("Load_l", 2), "заправка");
  EXPECT_EQ(Number("Sensor_l", 3), 2);
  for (const char* name : {"Interval_l", "Volume_l", "Load_l"}) EXPECT_EQ(Text(name, 3), "-") << name;
  EXPECT_TRUE(Empty("Sensor_l", 4));
  EXPECT_EQ(Number("ObjNum_l", 5), 41);
  EXPECT_EQ(Number("Sensor_l", 5), 1);
  EXPECT_EQ(Text("Interval_l", 5), "-");  // read, but no change
  EXPECT_EQ(Number("Sensor_l", 6), 2);
  EXPECT_EQ(Text("Interval_l", 6), "нет данных");
  EXPECT_TRUE(Empty("Sensor_l", 7));
}

}  // namespace
}  // namespace vedograf::test
