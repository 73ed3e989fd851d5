/*
 * Feeds hand-written control files through the fixture's Load, then checks how LoadCtrlFile parses
 * them into records, keys and parameters, and how BindCtrlFileDevices links device-type table rows
 * to records by name. The texts cover line clean-up, section kinds, unknown sections, short or
 * malformed key lines, lines outside any record, the 79-character limit, the end marker, the
 * device-count bound, files that are refused, and freeing. Boxes are caught by a MessageRecorder
 * and compared by id. The last test loads the shipped control file with its own kernel and folder
 * and builds a payload from each of its keys.
 */
#include "CtrlFileFixture.h"

#include "devlink/ControlKeyCommand.h"
#include "platform/Files.h"

#include <cstring>
#include <functional>
#include <sys/stat.h>

using Ids = std::vector<uint32_t>;
using ByteList = std::vector<uint8_t>;

namespace
{

// Two records whose names match table rows; later tests load this as a known good state before
// replacing or breaking the file.
const char* const kTwoRecords = "[DEVICE NUMBER]\n2\n"
                                "[DEVICE NAME]\nPTZ\n[CH1]\n0x02 0x11 0x22\n"
                                "[DEVICE NAME]\n4CH DMR\n[CH1]\n0x01 0x33\n"
                                "[EOF]\nEND\n";

// Returns the index of the table row named exactly `name`, or -1 when no row has it.
int RowOf(const char* name)
{
    for (int i = 0; i < kDeviceTypeCount; ++i)
        if (std::strcmp(g_DeviceTypeTable[i].lp_Name, name) == 0) return i;
    return -1;
}

} // namespace

TEST_F(CtrlFileTest, NormalisesEveryLineBeforeReadingIt)
{
    // Lower case, tabs, carriage returns, bytes above 126, comments and empty lines.
    hx::MessageRecorder boxes;
    // Upper-casing turns "[device number]" and "[ch2]" into known sections, and ';' lines are
    // skipped even when they hold a section name. Dropping \xe9\x80 and the tabs gives the name
    // "PTZ SLAVE" and the key bytes AB, %D, %B, where each placeholder keeps its code as the byte
    // value.
    EXPECT_TRUE(Load("; a comment line [CH1]\r\n"
                     "[device number]\r\n\t1\r\n"
                     "\r\n"
                     "[Device Name]\r\n\tptz sl\xe9\x80"
                     "ave\r\n"
                     "[ch2]\r\n"
                     ";0x01 0x77\r\n"
                     "0x03 0xab\t0x%d 0x%b\r\n"
                     "[parameter]\r\n%3 = 0x1f\r\n"
                     "[eof]\r\nend\r\n"));
    EXPECT_TRUE(boxes.Ids().empty());
    ASSERT_EQ(Count(), 1u);
    EXPECT_STREQ(Device(0).name, "PTZ SLAVE");
    const CtrlFileKey& ch2 = Device(0).keys[1];
    EXPECT_EQ(Bytes(ch2), (ByteList{0xAB, 0xD, 0xB}));
    // Bits 1 and 2 mark the %D and %B positions; byte 0 is the literal 0xAB.
    EXPECT_EQ(ch2.placeholderMask, 0b110u);
    EXPECT_EQ(ch2.owner, &Device(0));
    EXPECT_EQ(Device(0).parameters[3], 0x1F);
    EXPECT_EQ(g_DeviceTypeTable[RowOf("PTZ SLAVE")].lp_CtrlFileDevice, &Device(0));
}

TEST_F(CtrlFileTest, ReadsEverySectionKindIntoItsPlace)
{
    hx::MessageRecorder boxes;
    // [DISPLAY] is accepted without a box. Of the parameter lines, only %0 and %9 land in the
    // array: %A leaves index 10 at zero, the line with no '%' is skipped, and the values NONE and
    // a bare 0X give 0.
    EXPECT_TRUE(Load("[DISPLAY]\n1\n"
                     "[DEVICE NUMBER]\n1\n[DEVICE NAME]\n615Q\n"
                     "[POWER]\n0x02 0x50 0x%2\n"
                     "[PTZ_LIGHT]\n0x01 0x4F\n"
                     "[JOYSTICK_MENU]\n0x00\n"
                     "[PARAMETER]\n%0 = 0XC2\n%9=0X09\n%A = 0X01\nNO PERCENT 0X02\n%5 = NONE\n%6 = 0X\n"
                     "[EOF]\nEND\n"));
    EXPECT_TRUE(boxes.Ids().empty());
    const CtrlFileDevice& d = Device(0);
    EXPECT_EQ(Bytes(d.power), (ByteList{0x50, 0x2}));
    EXPECT_EQ(d.power.placeholderMask, 0b10u);
    EXPECT_EQ(Bytes(d.keys[65]), ByteList{0x4F}); // the last key section
    EXPECT_EQ(d.keys[56].count, 0);               // "[JOYSTICK_MENU]" with count 0 holds no bytes
    EXPECT_EQ(d.keys[56].bytes, nullptr);
    uint8_t expected[16] = {0xC2, 0, 0, 0, 0, 0, 0, 0, 0, 0x09};
    EXPECT_EQ(0, std::memcmp(d.parameters, expected, 16));
    for (int k = 0; k < kCtrlFileKeyCount; ++k)
        if (k != 65 && k != 56) {
            EXPECT_EQ(d.keys[k].count, 0) << k;
        }
}

TEST_F(CtrlFileTest, ContentUnderAnUnknownSectionIsReportedPerLineAndReadingGoesOn)
{
    hx::MessageRecorder boxes;
    // The stray line, both lines under the unknown [CH17] and the line under "[CH1] " each give
    // 4084, four in all; the [CH2] section after them is still read.
    EXPECT_TRUE(Load("STRAY LINE BEFORE ANY SECTION\n"
                     "[DEVICE NUMBER]\n1\n[DEVICE NAME]\nPTZ\n"
                     "[CH17]\n0x01 0x11\n0x01 0x22\n"
                     "[CH1] \n0x01 0x33\n" // not a name once the space is kept
                     "[CH2]\n0x01 0x44\n"
                     "[EOF]\nEND\n"));
    EXPECT_EQ(boxes.Ids(), (Ids{4084, 4084, 4084, 4084}));
    EXPECT_EQ(Bytes(Device(0).keys[1]), ByteList{0x44});
    EXPECT_EQ(Device(0).keys[0].count, 0);
}

TEST_F(CtrlFileTest, AKeyLineShortOfItsCountKeepsTheCountAndZeros)
{
    hx::MessageRecorder boxes;
    EXPECT_TRUE(Load("[DEVICE NUMBER]\n1\n[DEVICE NAME]\nPTZ\n"
                     "[CH1]\n0x05 0x11 0x%D\n"            // two of five bytes
                     "[CH2]\n0XFF 0X01\n"                 // far more than a line can hold
                     "[CH3]\nNO MARK HERE\n"              // not a key line
                     "[CH4]\n0X03 0X1G 0XZ5 0X\n"         // non-hex digits and a line ending read as 0
                     "[CH5]\n0x01 0x01\n0x02 0x02 0x03\n" // a later line replaces the key
                     "[EOF]\nEND\n"));
    EXPECT_EQ(boxes.Ids(), (Ids{4051, 4051}));
    const CtrlFileDevice& d = Device(0);
    // CH1 keeps its count of 5: the two bytes that were read, 0x11 and %D's 0x0D, then three
    // zeros.
    EXPECT_EQ(Bytes(d.keys[0]), (ByteList{0x11, 0xD, 0, 0, 0}));
    EXPECT_EQ(d.keys[0].placeholderMask, 0b10u);
    // 0xFF sizes the key at 255 bytes even though only 0x01 was given.
    EXPECT_EQ(d.keys[1].count, 255);
    EXPECT_EQ(d.keys[1].bytes[0], 1);
    EXPECT_EQ(d.keys[1].bytes[254], 0);
    EXPECT_EQ(d.keys[2].count, 0);
    // Each hex pair reads two characters, and a non-hex one counts as 0: "1G" gives 0x10, "Z5"
    // gives 0x05, and "0X" at the line's end gives 0.
    EXPECT_EQ(Bytes(d.keys[3]), (ByteList{0x10, 0x05, 0x00}));
    EXPECT_EQ(Bytes(d.keys[4]), (ByteList{0x02, 0x03}));
}

TEST_F(CtrlFileTest, LinesOfNoRecordAreIgnored)
{
    hx::MessageRecorder boxes;
    // A name before [DEVICE NUMBER] has no record to go into, and keys or parameters before the
    // first name are dropped. A second number allocates nothing, and names past the count of 2 are
    // skipped together with their sections, all without a box.
    EXPECT_TRUE(Load("[DEVICE NAME]\nBEFORE NUMBER\n"
                     "[DEVICE NUMBER]\n2\n"
                     "[CH1]\n0x01 0x01\n" // before the first name
                     "[PARAMETER]\n%1 = 0X01\n"
                     "[DEVICE NAME]\nPTZ\n[CH2]\n0x01 0x02\n"
                     "[DEVICE NUMBER]\n5\n" // a second number allocates nothing
                     "[DEVICE NAME]\n615Q\n[CH3]\n0x01 0x03\n"
                     "[DEVICE NAME]\nCAMERA\n[CH4]\n0x01 0x04\n[PARAMETER]\n%1 = 0X04\n"
                     "[DEVICE NAME]\n1CH DVR\n[CH5]\n0x01 0x05\n"
                     "[EOF]\nEND\n"));
    EXPECT_TRUE(boxes.Ids().empty());
    ASSERT_EQ(Count(), 2u);
    EXPECT_STREQ(Device(0).name, "PTZ");
    EXPECT_STREQ(Device(1).name, "615Q");
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(Device(i).parameters[1], 0) << i;
        for (int k : {0, 3, 4})
            EXPECT_EQ(Device(i).keys[k].count, 0) << i << " " << k;
    }
    EXPECT_EQ(Bytes(Device(0).keys[1]), ByteList{0x02});
    EXPECT_EQ(Bytes(Device(1).keys[2]), ByteList{0x03});
    EXPECT_EQ(g_DeviceTypeTable[RowOf("CAMERA")].lp_CtrlFileDevice, nullptr);
    EXPECT_EQ(g_DeviceTypeTable[RowOf("1CH DVR")].lp_CtrlFileDevice, nullptr);
}

TEST_F(CtrlFileTest, LinesOverSeventyNineCharactersAreIgnored)
{
    // Length is counted after tabs are dropped: the 79-character name is kept and the 80-character
    // key line is not, while the tabbed line comes to 9 + 70 = 79 once its 200 tabs go.
    const std::string name79(79, 'N');
    const std::string keyLine80 = "0x01 0x99" + std::string(71, ' ');
    const std::string tabbed =
        "0x01 0x77" + std::string(200, '\t') + std::string(70, ' '); // tabs do not count
    hx::MessageRecorder boxes;
    EXPECT_TRUE(Load("[DEVICE NUMBER]\n2\n[DEVICE NAME]\n" + name79 +
                     "\n"
                     "[CH1]\n" +
                     keyLine80 +
                     "\n"
                     "[CH2]\n" +
                     tabbed +
                     "\n"
                     "[DEVICE NAME]\n" +
                     std::string(80, 'M') + // begins no record: the keys below stay with the first
                     "\n[CH3]\n0x01 0x03\n" + "[" + std::string(100, 'X') + "]\n0x01 0x04\n" + "[EOF]\n" +
                     std::string(300, 'E') + "\nEND\n"));
    EXPECT_TRUE(boxes.Ids().empty()); // the over-long bracket line left "[CH3]" current
    EXPECT_EQ(std::string(Device(0).name), name79);
    EXPECT_EQ(Device(0).keys[0].count, 0);
    EXPECT_EQ(Bytes(Device(0).keys[1]), ByteList{0x77});
    // keys[2] holds 0x04 because the ignored bracket line left [CH3] current, so the second line
    // under it replaced 0x03.
    EXPECT_EQ(Bytes(Device(0).keys[2]), ByteList{0x04});
    // The second record was allocated by the count but never named.
    EXPECT_STREQ(Device(1).name, "");
}

TEST_F(CtrlFileTest, ReadingEndsAtEndOrAtTheEndOfTheData)
{
    hx::MessageRecorder boxes;
    // After "[EOF]", the line "END" stops reading, so the later [CH1] line never reaches the
    // record.
    EXPECT_TRUE(Load("[DEVICE NUMBER]\n1\n[DEVICE NAME]\nPTZ\n[EOF]\nEND\n"
                     "[CH1]\n0x01 0x11\nSTRAY\n"));
    EXPECT_EQ(Device(0).keys[0].count, 0);

    // No "END": the records read so far stay, and a last line without its line feed counts.
    EXPECT_TRUE(Load("[DEVICE NUMBER]\n1\n[DEVICE NAME]\nPTZ\n[EOF]\nEND?\n[CH1]\n0x01 0x11"));
    // With "END?" reading goes on, the PTZ record stays current, and the last [CH1] line counts
    // even without a line feed.
    EXPECT_EQ(Bytes(Device(0).keys[0]), ByteList{0x11});
    EXPECT_EQ(g_DeviceTypeTable[RowOf("PTZ")].lp_CtrlFileDevice, &Device(0));
    EXPECT_TRUE(boxes.Ids().empty());
}

TEST_F(CtrlFileTest, AHugeDeviceNumberIsBounded)
{
    hx::MessageRecorder boxes;
    // kCtrlFileMaxDevices caps the huge count. "TWO" reads as a count of 0, so no records are
    // made, the array stays null and the name after it is dropped.
    EXPECT_TRUE(Load("[DEVICE NUMBER]\n99999999999999999999\n[DEVICE NAME]\nPTZ\n[EOF]\nEND\n"));
    EXPECT_EQ(Count(), kCtrlFileMaxDevices);
    EXPECT_STREQ(Device(0).name, "PTZ");
    EXPECT_TRUE(Load("[DEVICE NUMBER]\nTWO\n[DEVICE NAME]\nPTZ\n[EOF]\nEND\n"));
    EXPECT_EQ(Count(), 0u);
    EXPECT_EQ(Kernel().lp_CtrlFileDevices, nullptr);
}

TEST_F(CtrlFileTest, EachRowBindsTheFirstRecordOfExactlyItsName)
{
    hx::MessageRecorder boxes;
    // Record 0 binds PTZ SLAVE BASIC and record 1 binds PTZ. Record 2 is a second PTZ that loses
    // to record 1, and record 3's trailing space keeps it from matching PTZ SLAVE, which stays
    // unbound.
    ASSERT_TRUE(Load("[DEVICE NUMBER]\n4\n"
                     "[DEVICE NAME]\nPTZ SLAVE BASIC\n"
                     "[DEVICE NAME]\nPTZ\n[CH1]\n0x01 0x01\n"
                     "[DEVICE NAME]\nPTZ\n[CH1]\n0x01 0x02\n"
                     "[DEVICE NAME]\nPTZ SLAVE \n" // the trailing space is part of the name
                     "[EOF]\nEND\n"));
    for (int i = 0; i < kDeviceTypeCount; ++i) {
        CtrlFileDevice* expected = nullptr;
        if (i == RowOf("PTZ")) expected = &Device(1);
        if (i == RowOf("PTZ SLAVE BASIC")) expected = &Device(0);
        EXPECT_EQ(g_DeviceTypeTable[i].lp_CtrlFileDevice, expected) << g_DeviceTypeTable[i].lp_Name;
    }
    // The first key byte 0x01 shows the row holds the first PTZ record, not the second one with
    // 0x02.
    EXPECT_EQ(g_DeviceTypeTable[RowOf("PTZ")].lp_CtrlFileDevice->keys[0].bytes[0], 0x01);
}

TEST_F(CtrlFileTest, OnlyTheEofSectionLoadsWithoutRecordsAndUnbindsEveryRow)
{
    hx::MessageRecorder boxes;
    ASSERT_TRUE(Load(kTwoRecords));
    ASSERT_NE(g_DeviceTypeTable[RowOf("PTZ")].lp_CtrlFileDevice, nullptr);
    // A file of only [EOF] and END loads as true, drops the earlier records and leaves every row
    // unbound.
    EXPECT_TRUE(Load("[EOF]\nEND\n"));
    EXPECT_TRUE(boxes.Ids().empty());
    EXPECT_EQ(Count(), 0u);
    EXPECT_EQ(Kernel().lp_CtrlFileDevices, nullptr);
    for (const DeviceTypeRecord& row : g_DeviceTypeTable)
        EXPECT_EQ(row.lp_CtrlFileDevice, nullptr) << row.lp_Name;
}

TEST_F(CtrlFileTest, AFileThatDoesNotOpenForReadAndWriteShows4094AndLeavesNoRecords)
{
    hx::MessageRecorder boxes;
    // Missing.
    EXPECT_FALSE(LoadCtrlFile());
    EXPECT_EQ(boxes.Ids(), Ids{4094});

    // A folder in its place opens for nobody, root included.
    ASSERT_TRUE(Load(kTwoRecords));
    fs::remove(FilePath());
    // A directory at the file's path fails to open, and that failed load also drops the records of
    // the good load before it.
    fs::create_directory(FilePath());
    boxes.Clear();
    EXPECT_FALSE(LoadCtrlFile());
    BindCtrlFileDevices();
    EXPECT_EQ(boxes.Ids(), Ids{4094});
    EXPECT_EQ(Count(), 0u);
    EXPECT_EQ(Kernel().lp_CtrlFileDevices, nullptr);
    EXPECT_EQ(g_DeviceTypeTable[RowOf("PTZ")].lp_CtrlFileDevice, nullptr);
    fs::remove(FilePath());
}

TEST_F(CtrlFileTest, AReadOnlyFileDoesNotOpen)
{
    // For root too, by the same rule as the profile writer's.
    Write(kTwoRecords);
    fs::permissions(FilePath(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    hx::MessageRecorder boxes;
    EXPECT_FALSE(LoadCtrlFile());
    EXPECT_EQ(boxes.Ids(), Ids{4094});
    EXPECT_EQ(Count(), 0u);
}

TEST_F(CtrlFileTest, OnlyARegularFileOfASaneSizeIsRead)
{
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
    };
    const fs::path dir = fs::path(FilePath()).parent_path();
    const Case cases[] = {
        {.what = "a FIFO (would hang start-up)",
         .make = [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0); }},
        {.what = "a link to an endless device",
         .make = [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
        {.what = "a dangling link",
         .make = [&](const fs::path& p) { fs::create_symlink(dir / "nowhere.ini", p); }},
        {.what = "a file past the bound",
         .make =
             [](const fs::path& p) {
                 std::ofstream(p) << "[DEVICE NUMBER]\n0\n[EOF]\nEND\n";
                 // One byte past hx::kOwnFileSizeLimit is enough to be refused, even with valid
                 // text at its start.
                 fs::resize_file(p, hx::kOwnFileSizeLimit + 1);
             }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the good two-record load, so a count of 0 afterwards shows the
        // refused file also dropped the old records.
        ASSERT_TRUE(Load(kTwoRecords));
        fs::remove(FilePath());
        c.make(FilePath());
        hx::MessageRecorder boxes;
        EXPECT_FALSE(LoadCtrlFile());
        EXPECT_EQ(boxes.Ids(), Ids{4094});
        EXPECT_EQ(Count(), 0u);
        fs::remove(FilePath());
    }
}

TEST_F(CtrlFileTest, FreeingReleasesEveryKeyAndUnbindsTheRows)
{
    // Run under ASan: replaced keys, reloads and a second free must neither leak nor double-free.
    hx::MessageRecorder boxes;
    // Builds records with a power key, a replaced CH1 key and an empty CH16 key, then reloads. The
    // free after that must clear the pointer, the count and every row, and a second free and a
    // later load must still work.
    ASSERT_TRUE(Load("[DEVICE NUMBER]\n2\n[DEVICE NAME]\nPTZ\n"
                     "[POWER]\n0x01 0x50\n[CH1]\n0x02 0x01 0x02\n0x01 0x03\n[PTZ_LIGHT]\n0x03 0x01\n"
                     "[DEVICE NAME]\n615Q\n[CH16]\n0x00\n[EOF]\nEND\n"));
    ASSERT_TRUE(Load(kTwoRecords));
    ASSERT_NE(g_DeviceTypeTable[RowOf("4CH DMR")].lp_CtrlFileDevice, nullptr);
    FreeCtrlFileDevices();
    EXPECT_EQ(Kernel().lp_CtrlFileDevices, nullptr);
    EXPECT_EQ(Count(), 0u);
    for (const DeviceTypeRecord& row : g_DeviceTypeTable)
        EXPECT_EQ(row.lp_CtrlFileDevice, nullptr) << row.lp_Name;
    FreeCtrlFileDevices();
    // The fixture deletes a kernel that still holds records.
    ASSERT_TRUE(Load(kTwoRecords));
}

TEST(ShippedCtrlFile, BindsEveryDeviceTypeAndEachCommandFitsCommandEleven)
{
    // Uses its own folder and kernel instead of the fixture and undoes both at the end, in the
    // same order as TearDown.
    char tmpl[] = "/tmp/hx-ctrl-XXXXXX";
    const fs::path folder = mkdtemp(tmpl);
    fs::copy_file(fs::path(HX_BIN_DIR) / "CtrlFile.ini", folder / "CtrlFile.ini");
    hx::SetProgramFolderOverride(folder.string());
    g_lpAppKernelObject = new CAppKernelObject;
    hx::MessageRecorder boxes;

    EXPECT_TRUE(LoadCtrlFile());
    BindCtrlFileDevices();
    EXPECT_TRUE(boxes.Ids().empty());
    EXPECT_EQ(g_lpAppKernelObject->dw_CtrlFileDeviceCount, uint32_t(kDeviceTypeCount));
    int commands = 0;
    for (int i = 0; i < kDeviceTypeCount; ++i) {
        CtrlFileDevice* d = g_DeviceTypeTable[i].lp_CtrlFileDevice;
        ASSERT_NE(d, nullptr) << g_DeviceTypeTable[i].lp_Name;
        // The shipped file holds one record per table row, in table order, so row i binds record
        // i.
        EXPECT_EQ(d, &g_lpAppKernelObject->lp_CtrlFileDevices[i]);
        // k = -1 stands for the power key, and 0 up to kCtrlFileKeyCount - 1 for the other keys.
        for (int k = -1; k < kCtrlFileKeyCount; ++k) {
            const CtrlFileKey& key = k < 0 ? d->power : d->keys[k];
            if (key.count == 0) continue;
            ++commands;
            for (bool trigger : {false, true}) {
                uint8_t payload[kControlKeyPayloadSize];
                ControlKeyFill fill{
                    .deviceId = 1, .repeat = 10, .rank = 60, .ptzNumber = 4, .remoteTriggerOn = trigger};
                // A refusal gives 0, and a layout-A key whose chosen command is empty gives 3
                // (count 0, repeat, end byte), so more than 3 rules out both for either trigger
                // state.
                EXPECT_GT(BuildControlKeyPayload(key, fill, payload), 3u) << d->name << " key " << k;
            }
        }
    }
    EXPECT_GT(commands, 300);

    delete g_lpAppKernelObject;
    g_lpAppKernelObject = nullptr;
    BindCtrlFileDevices();
    hx::SetProgramFolderOverride("");
    fs::remove_all(folder);
}
