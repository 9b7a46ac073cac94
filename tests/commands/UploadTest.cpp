// The firmware upload: checksum comparison, progress figures, the
// inaccessible file, and a controller that drops the upload.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "CommandTestSupport.h"
#include "commands/FileChecksum.h"
#include "commands/UploadStream.h"
#include "protocol/ExchangeDeadline.h"
#include "support/TlsTestPeer.h"

namespace {

// Whether `rate` is what the meter gives for `bytes` when it read its clock
// between `before` and `after` microseconds after the first byte: unknown
// (-1) within the first quarter second, else the bytes over that time. A
// stall of the test between the two reads admits any time between them.
::testing::AssertionResult rateFits(int32_t rate, uint64_t bytes, int64_t before, int64_t after)
{
    // The first read stamps the clock and a slow machine can cross the settle time between two
    // reads, so an unknown rate is accepted whenever the meter may still have been inside the
    // first quarter second.
    if (before < UPLOAD_RATE_SETTLE_MICROSECONDS && rate == -1)
        return ::testing::AssertionSuccess();
    // The two conditions overlap on purpose: with `before` at 200000 and `after` at 300000 the
    // meter may have answered -1 or a figure, and both pass.
    if (after >= UPLOAD_RATE_SETTLE_MICROSECONDS) {
        // A known rate cannot come from a clock reading earlier than the settle time, so the
        // window starts there. The shortest time gives the highest rate: 1024 bytes between 200000
        // and 300000 microseconds may read from 3413 (over 300000) up to 4096 (over 250000).
        const int64_t from = std::max(before, UPLOAD_RATE_SETTLE_MICROSECONDS);
        const int64_t highest =
            static_cast<int64_t>(bytes * 1000000 / static_cast<uint64_t>(std::max<int64_t>(from, 1)));
        const int64_t lowest = static_cast<int64_t>(bytes * 1000000 / static_cast<uint64_t>(after));
        if (rate >= lowest && rate <= highest)
            return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "rate " << rate << " is not " << bytes << " bytes over " << before << " to "
                                         << after << " microseconds";
}

// Feeds the meter the five reads of a 5000-byte file without any file or connection. One per cent
// is 50 bytes, so the fourth read shows 3072 / 50 = 61, and the 904-byte read, shorter than a
// record, jumps to 100.
TEST(UploadMeter, FiguresLagOneReadBehind)
{
    cvSessionState session;
    cvUploadMeter meter;
    meter.session = &session;
    meter.fileSize = 5000;
    struct Step {
        size_t got;
        int32_t percentage;
        uint64_t before; // bytes counted before this read
    };
    // Percentage: bytes so far / (5000 / 100); rate: the bytes so far per
    // second since the first read. Both before the read's own bytes; the
    // short read ends at 100 per cent.
    const Step steps[] = {{1024, 0, 0}, {1024, 20, 1024}, {1024, 40, 2048}, {1024, 61, 3072}, {904, 100, 4096}};
    // Zero stands for "no read yet", which works only because the meter's own stamp is above zero;
    // the last expectation of the test holds it to that.
    int64_t first = 0;
    for (const Step& step : steps) {
        // Both bounds are counted from the meter's own first-byte stamp, so they bracket the clock
        // reading that account() makes in between. Before the first read there is no stamp, and 0
        // is the only lower bound.
        const int64_t before = first == 0 ? 0 : cvMonotonicMicroseconds() - first;
        meter.account(step.got, UPLOAD_RECORD_BYTES);
        if (first == 0)
            first = meter.firstByteMicroseconds;
        const int64_t after = cvMonotonicMicroseconds() - first;
        EXPECT_EQ(session.uploadPercentage(), step.percentage) << "after " << meter.total;
        EXPECT_TRUE(rateFits(session.uploadBytesPerSecond(), step.before, before, after)) << "after " << meter.total;
    }
    EXPECT_GT(first, 0) << "the first read starts the clock";
}

// The single read is shorter than a record and so is also the last one: the percentage goes
// straight to 100, while the rate stays unknown because no time has passed since the first byte.
TEST(UploadMeter, SmallFilesEndAtOnce)
{
    cvSessionState session;
    cvUploadMeter small;
    small.session = &session;
    small.fileSize = 100; // 100 bytes or less: 0 until the end
    small.account(100, UPLOAD_RECORD_BYTES);
    EXPECT_EQ(session.uploadPercentage(), 100);
    EXPECT_EQ(session.uploadBytesPerSecond(), -1) << "no rate from a first read";
    EXPECT_GT(small.firstByteMicroseconds, 0) << "the first read starts the clock";
}

// rateAt() takes the clock reading as an argument, so these figures are exact and need no waiting;
// only the first-byte stamp has to be set.
TEST(UploadMeter, RateOfTheBytesDeliveredSinceTheFirstByte)
{
    cvUploadMeter meter;
    meter.firstByteMicroseconds = 1000000;
    // Fractions of a second count: 5000 bytes in 2.5 seconds are 2000 per second, not 2500.
    EXPECT_EQ(meter.rateAt(5000, 3500000), 2000);
    // Exactly one second after the stamp, the rate equals the byte count, here 4 MiB.
    EXPECT_EQ(meter.rateAt(4 << 20, 2000000), 4 << 20);
    // Within the first quarter second the rate is not known yet.
    EXPECT_EQ(meter.rateAt(300000, 1000000 + UPLOAD_RATE_SETTLE_MICROSECONDS - 1), -1);
    // The settle time itself already counts as settled: 300000 bytes in a quarter second are
    // 1200000 per second, while one microsecond earlier gave -1.
    EXPECT_EQ(meter.rateAt(300000, 1000000 + UPLOAD_RATE_SETTLE_MICROSECONDS), 1200000);
    // A meter that has seen no byte has no start to measure from and must not take the whole clock
    // reading as elapsed time.
    cvUploadMeter unstarted;
    EXPECT_EQ(unstarted.rateAt(1024, 5000000), -1);
}

// One DIME record of the framed stream.
struct FramedRecord {
    // The first header byte: the DIME version in the upper five bits, then message begin, message
    // end and chunk flags. 0x09 is version 1 with more chunks to follow, 0x0A is version 1 with
    // the message end.
    unsigned flags = 0;
    // The second header byte, with the type format in its upper four bits: 0x10 (media type) on
    // the first record of the image, 0x00 (unchanged) on the chunks that continue it.
    unsigned typeFormat = 0;
    std::string options;
    std::string data;
};

// Reads a length field with its most significant byte first: 00 00 04 00 gives 1024. The caller
// must have made sure that `length` bytes exist at `at`, and more than four would overflow the
// result.
uint32_t bigEndian(const std::string& bytes, size_t at, int length)
{
    uint32_t value = 0;
    for (int index = 0; index < length; ++index)
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<size_t>(index)]);
    return value;
}

// DIME fills options and data up to a multiple of four bytes: 15 becomes 16, 5 becomes 8, and 0
// and 1024 stay as they are. The length fields hold the unpadded size.
size_t padded(size_t length)
{
    return (length + 3) / 4 * 4;
}

// Takes every write of `image` (at most maxWrites) and splits the stream into
// records; false when a record runs past its write or the padding is not zero.
bool readRecords(cvImageRecords& image, cvUploadMeter& meter, std::vector<FramedRecord>& records, size_t& writes,
                 size_t maxWrites = SIZE_MAX)
{
    writes = 0;
    // Stopping at maxWrites leaves `image` where it is, so a caller can change the file and then
    // go on with the next write. `writes` counts this call alone.
    while (!image.ended() && writes < maxWrites) {
        const std::string_view piece = image.next(meter);
        const std::string bytes(piece);
        ++writes;
        for (size_t at = 0; at < bytes.size();) {
            // Twelve bytes are the fixed part of a record header; a shorter rest means that the
            // write ended inside a record.
            if (bytes.size() - at < 12)
                return false;
            FramedRecord record;
            record.flags = static_cast<unsigned char>(bytes[at]);
            record.typeFormat = static_cast<unsigned char>(bytes[at + 1]);
            // The header holds the option length at 2, the id length at 4, the type length at 6
            // (two bytes each) and the data length at 8 (four bytes).
            const size_t optionLength = bigEndian(bytes, at + 2, 2);
            const size_t idAndType = bigEndian(bytes, at + 4, 2) + bigEndian(bytes, at + 6, 2);
            const size_t dataLength = bigEndian(bytes, at + 8, 4);
            // With the path /tmp/fw.img the options are 4 + 11 = 15 bytes, padded to 16, so a
            // first record with 1024 data bytes ends 12 + 16 + 1024 = 1052 bytes after its start.
            const size_t end = at + 12 + padded(optionLength) + padded(dataLength);
            // The offsets leave no room for an id or a type, so a record that has either is
            // refused instead of being split at the wrong place. The end is checked before the
            // data is copied out, as substr() would quietly return less.
            if (idAndType != 0 || end > bytes.size())
                return false;
            record.options = bytes.substr(at + 12, optionLength);
            record.data = bytes.substr(at + 12 + padded(optionLength), dataLength);
            // Collects the fill bytes behind the options and behind the data, at most three of
            // each, so that one search covers both.
            const std::string padding =
                bytes.substr(at + 12 + optionLength, padded(optionLength) - optionLength) +
                bytes.substr(at + 12 + padded(optionLength) + dataLength, padded(dataLength) - dataLength);
            if (padding.find_first_not_of('\0') != std::string::npos)
                return false;
            records.push_back(record);
            at = end;
        }
    }
    // An ended image must have nothing more to give. The extra next() is made only after the end,
    // since after a stop at maxWrites it would swallow a write the caller still wants.
    return !image.ended() || image.next(meter).empty();
}

TEST(ImageRecords, RecordsAreWholeWhateverTheReadsReturn)
{
    // A pipe hands out what was written so far: reads end mid-record.
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const std::string bytes = patternBytes(3000);
    // Pieces of 700 bytes never match a 1024-byte record, and the pauses let the reader empty the
    // pipe in between. A reader that took any short read for the end of the image would stop after
    // 700 bytes.
    std::thread writer([&] {
        for (size_t offset = 0; offset < bytes.size(); offset += 700) {
            const size_t size = std::min<size_t>(700, bytes.size() - offset);
            EXPECT_EQ(write(pipeEnds[1], bytes.data() + offset, size), static_cast<ssize_t>(size));
            sleepMilliseconds(5);
        }
        // Closing the write end is what gives the reader an end of file; with it open, a read for
        // more bytes would block for ever.
        close(pipeEnds[1]);
    });
    cvSessionState session;
    cvUploadMeter meter;
    meter.session = &session;
    meter.fileSize = bytes.size();
    cvUploadImage checked;
    // The path only names the image in the options of the first record; the bytes come from the
    // pipe.
    checked.path = "/tmp/fw.img";
    checked.file = std::make_shared<Descriptor>(pipeEnds[0]);
    checked.size = bytes.size();
    cvImageRecords image(checked);
    std::vector<FramedRecord> records;
    size_t writes = 0;
    // The result is kept and asserted after the join: a failing ASSERT returns from the test, and
    // destroying a thread that was not joined terminates the process.
    const bool wellFormed = readRecords(image, meter, records, writes);
    writer.join();
    ASSERT_TRUE(wellFormed);
    ASSERT_EQ(records.size(), 3u);
    // The length argument keeps the leading zero bytes, which would otherwise end the literal.
    // 0x0b is 11, the length of the path that follows.
    const std::string option = std::string("\0\0\0\x0b", 4) + "/tmp/fw.img";
    // 3000 bytes make two full records and one of 952. Only the first carries the options, and
    // only the last has the end flag in place of the chunk flag.
    const FramedRecord expected[] = {{0x09, 0x10, option, bytes.substr(0, 1024)},
                                     {0x09, 0x00, "", bytes.substr(1024, 1024)},
                                     {0x0A, 0x00, "", bytes.substr(2048)}};
    for (size_t index = 0; index < records.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(records[index].flags, expected[index].flags);
        EXPECT_EQ(records[index].typeFormat, expected[index].typeFormat);
        EXPECT_EQ(records[index].options, expected[index].options);
        EXPECT_EQ(records[index].data, expected[index].data);
    }
    EXPECT_EQ(meter.total, bytes.size());
    EXPECT_EQ(session.uploadPercentage(), 100);
}

// Sizes around the records and the writes: the last record is the first
// short one, empty when the image fills its records.
TEST(ImageRecords, EveryRecordIsAccountedAcrossWrites)
{
    TemporaryDirectory files;
    struct Case {
        size_t size;
        size_t records;
        size_t writes;
    };
    const size_t perWrite = UPLOAD_RECORDS_PER_WRITE;
    // A size gives size / 1024 + 1 records: 1023 bytes fit in one, 1024 need a second, empty one
    // to mark the end. A write takes perWrite records, so perWrite full ones push the empty record
    // into a second write.
    const Case cases[] = {{0, 1, 1},
                          {1, 1, 1},
                          {1023, 1, 1},
                          {1024, 2, 1},
                          {(perWrite - 1) * 1024, perWrite, 1},
                          {perWrite * 1024, perWrite + 1, 2},
                          {perWrite * 1024 + 1, perWrite + 1, 2},
                          {(3 * perWrite + 10) * 1024 + 5, 3 * perWrite + 11, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string bytes = patternBytes(c.size);
        const cvUploadImage checked = uploadImageOf(files.write("image", bytes));
        ASSERT_TRUE(checked.file);
        cvSessionState session;
        cvUploadMeter meter;
        meter.session = &session;
        meter.fileSize = c.size;
        cvImageRecords image(checked);
        std::vector<FramedRecord> records;
        size_t writes = 0;
        const bool wellFormed = readRecords(image, meter, records, writes);
        ASSERT_TRUE(wellFormed);
        EXPECT_TRUE(image.streamedAsChecked());
        EXPECT_EQ(records.size(), c.records);
        EXPECT_EQ(writes, c.writes);
        std::string joined;
        for (size_t index = 0; index < records.size(); ++index) {
            // The last record is also the only one that may be short; for a multiple of 1024 the
            // remainder is 0 and it carries no data.
            const bool last = index + 1 == records.size();
            EXPECT_EQ(records[index].flags, last ? 0x0Au : 0x09u) << index;
            EXPECT_EQ(records[index].typeFormat, index == 0 ? 0x10u : 0x00u) << index;
            EXPECT_EQ(records[index].options.empty(), index != 0) << index;
            EXPECT_EQ(records[index].data.size(), last ? c.size % 1024 : 1024u) << index;
            joined += records[index].data;
        }
        EXPECT_EQ(joined, bytes);
        EXPECT_EQ(meter.total, c.size);
        EXPECT_EQ(session.uploadPercentage(), 100);
    }
}

// The records carry the image as it was checked or say that they did not: bytes written over, a file
// cut short, or bytes it gained after the check (those are left out).
TEST(ImageRecords, TellWhenTheFileIsNoLongerTheImageChecked)
{
    TemporaryDirectory files;
    // Three writes of full records, so that after the first one there is still image left to
    // change.
    const std::string bytes = patternBytes(3 * UPLOAD_RECORDS_PER_WRITE * 1024);
    const size_t header = 213;
    struct Case {
        const char* change;
        std::function<void(const std::string&)> apply; // between the first and the second write
        bool asChecked;
        size_t streamed;
    };
    // Opening for both reading and writing keeps the rest of the file; an output stream alone
    // would cut it to nothing.
    const auto overwrite = [](size_t offset, const std::string& with) {
        return [offset, with](const std::string& path) {
            std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
            file.seekp(static_cast<std::streamoff>(offset));
            file << with;
        };
    };
    // The 100000 bytes of the cut file come out whole only while the first write carries no more
    // than that; keep this in mind when changing UPLOAD_RECORDS_PER_WRITE.
    const Case cases[] = {
        {"unchanged", [](const std::string&) {}, true, bytes.size()},
        {"a byte of the rest rewritten", overwrite(bytes.size() - 10, "\x01"), false, bytes.size()},
        {"the header rewritten after it went out", overwrite(10, "zz"), true, bytes.size()},
        {"cut short", [&](const std::string& path) { ASSERT_EQ(truncate(path.c_str(), 100000), 0); }, false, 100000},
        {"grown", [](const std::string& path) { std::ofstream(path, std::ios::app) << "appended"; }, true,
         bytes.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        const std::string path = files.write("image", bytes);
        cvUploadImage checked = uploadImageOf(path);
        ASSERT_TRUE(checked.file);
        // Records the offset and content of bytes looked at before the upload, which the stream is
        // compared with besides the checksum.
        checked.checkedBytes.emplace_back(0, bytes.substr(0, header));
        cvSessionState session;
        cvUploadMeter meter;
        meter.session = &session;
        meter.fileSize = bytes.size();
        cvImageRecords image(checked);
        std::string streamed;
        // One write per turn. The change comes after the first, so the bytes already sent are the
        // old ones and everything read later is the new file.
        for (bool first = true; !image.ended(); first = false) {
            std::vector<FramedRecord> records;
            size_t writes = 0;
            ASSERT_TRUE(readRecords(image, meter, records, writes, 1));
            for (const FramedRecord& record : records)
                streamed += record.data;
            if (first)
                c.apply(path);
        }
        EXPECT_EQ(streamed.size(), c.streamed);
        EXPECT_EQ(image.streamedAsChecked(), c.asChecked);
    }
    // The header rewritten before the stream reaches it: the checked bytes differ though the checksum was
    // taken after the change.
    const std::string path = files.write("image", bytes);
    cvUploadImage checked = uploadImageOf(path);
    // Stands for a header seen before the change: the file and its checksum agree, so only the
    // comparison with these bytes can notice.
    checked.checkedBytes.emplace_back(0, std::string(header, 'h'));
    cvSessionState session;
    cvUploadMeter meter;
    meter.session = &session;
    cvImageRecords image(checked);
    std::vector<FramedRecord> records;
    size_t writes = 0;
    ASSERT_TRUE(readRecords(image, meter, records, writes));
    EXPECT_FALSE(image.streamedAsChecked());
}

TEST(Upload, FilesOfEverySizeArriveWhole)
{
    EmulatorProcess emu("127.0.0.52", "{}");
    ASSERT_TRUE(emu.ready()) << emu.log();
    TemporaryDirectory files;
    cvCommandClient client("127.0.0.52", testTls());
    ASSERT_TRUE(login(client));
    struct Case {
        size_t size;
        uint64_t lastBefore; // bytes before the last read
    };
    // A full read is followed by one more that finds the end, so 1024 bytes were counted before
    // the last read of a 1024-byte file, but none before that of a 100-byte file. 5000 bytes have
    // four full reads, 4096, before the last.
    const Case cases[] = {{0, 0}, {1, 0}, {100, 0}, {1024, 1024}, {2048, 2048}, {5000, 4096}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string path = files.write("image-" + std::to_string(c.size), patternBytes(c.size));
        std::string token;
        // Taken before the command starts, so `ended` is never shorter than the time the meter
        // measured and gives a sound lower bound for the rate.
        const int64_t started = cvMonotonicMicroseconds();
        ASSERT_TRUE(client.startUpload(uploadImageOf(path), 0, token));
        ASSERT_TRUE(finishes(client, CMD_UPLOAD_FILE));
        const int64_t ended = cvMonotonicMicroseconds() - started; // the meter's whole run lies within
        // The controller's CRC of what it received equals ours.
        EXPECT_FALSE(lastErrorOf(client).reported) << lastErrorOf(client).code << emu.log();
        EXPECT_FALSE(token.empty());
        cvUploadProgress progress;
        ASSERT_TRUE(client.uploadProgress(progress));
        EXPECT_EQ(progress.percentage, 100);
        EXPECT_TRUE(rateFits(progress.bytesPerSecond, c.lastBefore, 0, ended));
    }
}

TEST(Upload, ProgressRisesWhileTheImageStreams)
{
    EmulatorProcess emu("127.0.0.59", "{}");
    ASSERT_TRUE(emu.ready()) << emu.log();
    TemporaryDirectory files;
    // 24 MiB keep the upload going long enough for the one-millisecond polls to meet it midway; a
    // small file could finish between two polls.
    const std::string path = files.write("large.bin", patternBytes(24u << 20));
    cvCommandClient client("127.0.0.59", testTls());
    ASSERT_TRUE(login(client));
    std::string token;
    ASSERT_TRUE(client.startUpload(uploadImageOf(path), 0, token));
    std::vector<int32_t> seen;
    while (client.isRunning(CMD_UPLOAD_FILE)) {
        cvUploadProgress progress;
        ASSERT_TRUE(client.uploadProgress(progress));
        seen.push_back(progress.percentage);
        sleepMilliseconds(1);
    }
    EXPECT_FALSE(lastErrorOf(client).reported) << lastErrorOf(client).code;
    ASSERT_FALSE(seen.empty());
    // Equal neighbours are allowed, as several polls may fall within one per cent; a figure that
    // goes back is not.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_GE(seen.front(), 0);
    EXPECT_LE(seen.back(), 100);
    // Figures between the ends were seen: the image went in pieces.
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](int32_t p) { return p > 0 && p < 100; }));
}

TEST(Upload, ChecksumTextIsComparedAsANumber)
{
    TemporaryDirectory files;
    const std::string content = "abc";
    const std::string path = files.write("abc.bin", content);
    ASSERT_EQ(fileChecksum(path), 3403398717u);
    // Faults are picked by the number of the upload, so their order must match that of the cases
    // below. The first text is 3403398717 itself with zeros and white space around it.
    EmulatorProcess emu("127.0.0.53", R"({"faults": [
        {"operation": "uploadFile", "occurrence": 1, "kind": "wrongCrc", "crc32": " 0003403398717\n"},
        {"operation": "uploadFile", "occurrence": 2, "kind": "wrongCrc"},
        {"operation": "uploadFile", "occurrence": 3, "kind": "wrongCrc", "crc32": "not a number"}
    ]})");
    ASSERT_TRUE(emu.ready()) << emu.log();
    cvCommandClient client("127.0.0.53", testTls());
    ASSERT_TRUE(login(client));
    struct Case {
        const char* answer;
        int status;
    };
    const Case cases[] = {
        {"leading zeros and white space", 0},
        {"the standard, complemented CRC", 1011},
        {"a text that is no number", 1011},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // A value set beforehand shows whether the command wrote the token at all.
        std::string token = "previous";
        ASSERT_TRUE(client.startUpload(uploadImageOf(path), 0, token));
        ASSERT_TRUE(finishes(client, CMD_UPLOAD_FILE));
        EXPECT_EQ(lastErrorOf(client).code, c.status);
        if (c.status != 0)
            EXPECT_EQ(token, "previous"); // no token from a damaged transfer
        else
            EXPECT_NE(token, "previous");
    }
}

// There is no login here, because its request would be recorded too and the final check wants no
// entry at all.
TEST(Upload, InaccessibleFileContactsNothing)
{
    TemporaryDirectory records;
    EmulatorProcess emu("127.0.0.54", "{}", records.path());
    ASSERT_TRUE(emu.ready()) << emu.log();
    TemporaryDirectory files;
    cvCommandClient client("127.0.0.54", testTls());
    // A missing file, a directory and a device: the start succeeds for each, and the failure
    // arrives as the command's status, with the path as its text.
    for (const std::string& path : {files.path() + "/missing.bin", files.path(), std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        std::string token;
        ASSERT_TRUE(client.startUpload(uploadImageOf(path), 0, token));
        ASSERT_TRUE(finishes(client, CMD_UPLOAD_FILE));
        const LastError error = lastErrorOf(client);
        EXPECT_EQ(error.code, 1010);
        EXPECT_EQ(error.text, path);
    }
    EXPECT_TRUE(records.entries().empty());
}

TEST(Upload, OversizedUploadGetsTheControllersRefusal)
{
    EmulatorProcess emu("127.0.0.55", R"({"maxUploadBytes": 65536})");
    ASSERT_TRUE(emu.ready()) << emu.log();
    TemporaryDirectory files;
    // 1 MiB against a limit of 65536 bytes, so the refusal falls while most of the image is still
    // unsent. The client must report the controller's code 16 and not a broken connection.
    const std::string path = files.write("large.bin", patternBytes(1u << 20));
    cvCommandClient client("127.0.0.55", testTls());
    ASSERT_TRUE(login(client));
    std::string token;
    ASSERT_TRUE(client.startUpload(uploadImageOf(path), 0, token));
    ASSERT_TRUE(finishes(client, CMD_UPLOAD_FILE, 60000));
    EXPECT_EQ(lastErrorOf(client).code, 16);
    EXPECT_TRUE(token.empty());
}

TEST(Upload, ControllerHangingUpMidUploadEndsTheCommand)
{
    TlsTestPeer::Settings settings;
    settings.address = "127.0.0.65";
    settings.behaviour = TlsTestPeer::Behaviour::HangUp;
    // The peer hangs up after 256 KiB of an 8 MiB image, so the client is still writing when the
    // connection goes.
    settings.readBeforeStall = 256 * 1024;
    TlsTestPeer server(settings);
    TemporaryDirectory files;
    const std::string path = files.write("large.bin", patternBytes(8u << 20));
    cvCommandClient client("127.0.0.65", testTls());
    std::string token;
    ASSERT_TRUE(client.startUpload(uploadImageOf(path), 0, token));
    ASSERT_TRUE(finishes(client, CMD_UPLOAD_FILE, 30000));
    // The process is still here (no SIGPIPE) and the command ended as a
    // broken exchange.
    EXPECT_GE(server.requestBytes(), 256u * 1024);
    const LastError error = lastErrorOf(client);
    EXPECT_TRUE(error.code == 1015 || error.code == 1013) << error.code;
    EXPECT_TRUE(token.empty());
}

} // namespace
