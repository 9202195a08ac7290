#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "record/RecordFormat.h"
#include "record/RecordSchema.h"
#include "support/ParamNames.h"
#include "support/ScratchRecord.h"

namespace zelv4 {

void PrintTo(const ChipRecord& chip, std::ostream* out)
{
    *out << ChipJson(chip).dump();
}

namespace {

using test::RecordKind;
using test::ScratchRecord;

constexpr std::uint64_t ANY = UINT64_MAX;  // a field that holds every number

ChipRecord Chip(const std::string& station, const std::string& started, int exitCode = 0)
{
    ChipRecord chip;
    chip.startedAt = started;
    chip.endedAt = started;
    chip.station = station;
    chip.devicePath = "/dev/hidraw0";
    chip.operation = "auto";
    chip.outcome = exitCode == 0 ? "ok" : "verify-failed";
    chip.exitCode = exitCode;
    chip.message = exitCode == 0 ? "ButtonAuto Function OK !!!" : "Verify Error !!!";
    chip.seconds = 1.25;
    return chip;
}

ChipRecord WithSerial(ChipRecord chip, const std::string& counter, std::uint64_t serial)
{
    chip.serialCounter = counter;
    chip.serial = serial;
    return chip;
}

std::vector<ChipRecord> Exported(RecordStore& store, std::optional<UtcTime> since = {})
{
    std::vector<ChipRecord> chips;
    const auto count = store.ExportChips(since, [&chips](const ChipRecord& chip) { chips.push_back(chip); });
    EXPECT_TRUE(count) << count.error().message;
    if (count) {
        EXPECT_EQ(*count, chips.size());
    }
    return chips;
}

CounterStatus Counter(RecordStore& store, const std::string& name)
{
    const auto summary = store.Summary();
    EXPECT_TRUE(summary) << summary.error().message;
    for (const CounterStatus& status : summary ? summary->counters : std::vector<CounterStatus>())
        if (status.counter.name == name)
            return status;
    ADD_FAILURE() << "no counter " << name;
    return {};
}

// Takes `count` numbers from `counter`, recording a chip for each; every `failEvery`th
// chip fails. What a station does, without the device.
void RunStation(RecordStore& store, const std::string& counter, const std::string& station, unsigned count,
                unsigned failEvery)
{
    for (unsigned i = 0; i < count; ++i) {
        const auto serial = store.TakeSerial(counter, ANY, station);
        ASSERT_TRUE(serial) << serial.error().message;
        const int exitCode = (i + 1) % failEvery == 0 ? 5 : 0;
        const auto id = store.AddChip(WithSerial(Chip(station, "2024-05-01T08:00:00Z", exitCode), counter, *serial));
        ASSERT_TRUE(id) << id.error().message;
    }
}

// Every row present, every number of the range on exactly one chip, and a number
// spoiled exactly when its chip failed.
void ExpectRangeAccountedFor(RecordStore& store, const std::string& counter, std::uint64_t first, std::size_t chips)
{
    const std::vector<ChipRecord> rows = Exported(store);
    ASSERT_EQ(rows.size(), chips);
    std::set<std::uint64_t> serials;
    std::size_t failed = 0;
    for (const ChipRecord& row : rows) {
        ASSERT_TRUE(row.serial);
        EXPECT_TRUE(serials.insert(*row.serial).second) << "serial " << *row.serial << " on two chips";
        failed += row.exitCode != 0;
    }
    EXPECT_EQ(*serials.begin(), first);
    EXPECT_EQ(*serials.rbegin(), first + chips - 1) << "a gap in the numbers";
    const CounterStatus status = Counter(store, counter);
    EXPECT_EQ(status.counter.next, first + chips);
    EXPECT_EQ(status.used, chips - failed);
    EXPECT_EQ(status.spoiled, failed);
    EXPECT_EQ(status.unsettled, 0u);
}

class RecordStoreTest : public ::testing::TestWithParam<RecordKind> {
protected:
    ScratchRecord record{GetParam().backend};
};

TEST_P(RecordStoreTest, UpdatesAnOlderRecordAndRefusesANewerOne)
{
    // A record as the first version left it, with a chip in it.
    auto old = record.Connect();
    ASSERT_TRUE(old);
    ASSERT_TRUE(MigrateRecord(*old, "old", 1));
    ASSERT_TRUE(old->Run("INSERT INTO chips (started_at, ended_at, station, device_path, operation, outcome,"
                         " exit_code, message, seconds) VALUES ('2024-01-02T03:04:05.000Z', '2024-01-02T03:04:06.000Z',"
                         " 'old-station', '/dev/hidraw0', 'auto', 'ok', 0, 'done', 1.5)"));

    auto store = record.Open();
    ASSERT_TRUE(store);
    const auto version = QueryRows(*old, "SELECT version FROM schema_version");
    ASSERT_TRUE(version);
    EXPECT_EQ(SqlInteger(version->at(0).at(0)), RECORD_SCHEMA_VERSION);
    const std::vector<ChipRecord> chips = Exported(*store);
    ASSERT_EQ(chips.size(), 1u);
    EXPECT_EQ(chips[0].station, "old-station");
    EXPECT_FALSE(chips[0].serial);
    ASSERT_TRUE(store->OpenCounter("line"));
    EXPECT_EQ(*store->TakeSerial("line", ANY, "s1"), 1u);

    ASSERT_TRUE(old->Run("UPDATE schema_version SET version = 99"));
    const auto newer = RecordStore::Open(record.Target());
    ASSERT_FALSE(newer);
    EXPECT_EQ(newer.error().kind, RecordErrorKind::NewerSchema);
    EXPECT_NE(newer.error().message.find("schema version 99"), std::string::npos) << newer.error().message;
}

struct RoundTripCase {
    std::string label;
    std::function<void(ChipRecord& given, ChipRecord& expected)> shape;
};

TEST_P(RecordStoreTest, RowsComeBackAsWritten)
{
    const RoundTripCase cases[] = {
        {"every field",
         [](ChipRecord& given, ChipRecord& expected) {
             given.startedAt = expected.startedAt = "2024-05-01T08:00:00.125Z";
             given.endedAt = expected.endedAt = "2024-05-01T08:00:02.375Z";
             given.port = expected.port = "1-2.3";
             given.firmwarePath = expected.firmwarePath = "/srv/firmware/demo.hex";
             given.fileChecksum = expected.fileChecksum = 0xB000;
             given.chipChecksum = expected.chipChecksum = 0x1A2B;
             given.serialCounter = expected.serialCounter = "line";
         }},
        {"optional fields absent", [](ChipRecord&, ChipRecord&) {}},
        {"times in other ISO forms",
         [](ChipRecord& given, ChipRecord& expected) {
             given.startedAt = "2024-05-01 08:00Z";
             expected.startedAt = "2024-05-01T08:00:00.000Z";
             given.endedAt = "2024-05-01T08:00:01.5";
             expected.endedAt = "2024-05-01T08:00:01.500Z";
         }},
        {"text with CSV and JSON specials",
         [](ChipRecord& given, ChipRecord& expected) {
             given.station = expected.station = "Linie S\xC3\xBC"
                                                "d, \"B\"";
             given.message = expected.message = "line one\nline two, \"quoted\"";
         }},
        {"bytes that are not UTF-8",
         [](ChipRecord& given, ChipRecord& expected) {
             given.devicePath = "/dev/\xFFhid\xC3";
             expected.devicePath = "/dev/\xEF\xBF\xBDhid\xEF\xBF\xBD";
         }},
    };
    auto store = record.Open();
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->OpenCounter("line"));
    std::vector<ChipRecord> expected;
    for (const RoundTripCase& c : cases) {
        ChipRecord given = Chip("station-1", "2024-05-01T08:00:00.000Z");
        ChipRecord want = given;
        c.shape(given, want);
        if (given.serialCounter) {
            const auto serial = store->TakeSerial("line", ANY, given.station);
            ASSERT_TRUE(serial);
            given.serial = want.serial = *serial;
        }
        const auto id = store->AddChip(given);
        ASSERT_TRUE(id) << c.label << ": " << id.error().message;
        want.id = *id;
        expected.push_back(want);
    }
    // Exported in order of time, then of writing.
    std::stable_sort(expected.begin(), expected.end(),
                     [](const ChipRecord& a, const ChipRecord& b) { return a.startedAt < b.startedAt; });
    EXPECT_EQ(Exported(*store), expected);
}

TEST_P(RecordStoreTest, RefusesRowsItCannotAccountFor)
{
    auto store = record.Open();
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->OpenCounter("line"));
    const auto taken = store->TakeSerial("line", ANY, "s1");
    ASSERT_TRUE(taken);
    const ChipRecord good = WithSerial(Chip("s1", "2024-05-01T08:00:00Z"), "line", *taken);
    ASSERT_TRUE(store->AddChip(good));

    struct Case {
        std::string label;
        ChipRecord chip;
        std::string says;
    };
    ChipRecord badTime = Chip("s1", "yesterday");
    ChipRecord serialOnly = Chip("s1", "2024-05-01T08:00:00Z");
    serialOnly.serial = 7;
    const Case cases[] = {
        {"a time that is not ISO-8601", badTime, "not an ISO-8601 UTC time"},
        {"a serial without its counter", serialOnly, "a serial needs its counter"},
        {"a number never handed out", WithSerial(good, "line", *taken + 1), "was not handed out"},
        {"a number on a chip already", good, "was not handed out"},
        {"a counter that does not exist", WithSerial(good, "other", *taken), "was not handed out"},
    };
    for (const Case& c : cases) {
        const auto id = store->AddChip(c.chip);
        ASSERT_FALSE(id) << c.label;
        EXPECT_EQ(id.error().kind, RecordErrorKind::Refused) << c.label;
        EXPECT_NE(id.error().message.find(c.says), std::string::npos) << c.label << ": " << id.error().message;
    }
    EXPECT_EQ(Exported(*store).size(), 1u) << "a refused row was written";
}

TEST_P(RecordStoreTest, CounterHandsOutEachNumberOnceWhileItFits)
{
    auto store = record.Open();
    ASSERT_TRUE(store);
    const auto created = store->OpenCounter("line", 1000, 5);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->next, 1000u);
    for (std::uint64_t expected : {1000u, 1005u, 1010u})
        EXPECT_EQ(*store->TakeSerial("line", ANY, "s1"), expected);

    // An existing counter keeps its own start and step; a different one is said.
    EXPECT_EQ(store->OpenCounter("line")->next, 1015u);
    for (auto [first, step] : {std::pair<std::uint64_t, std::uint64_t>{1, 5}, {1000, 2}}) {
        const auto mismatch = store->OpenCounter("line", first, step);
        ASSERT_FALSE(mismatch);
        EXPECT_EQ(mismatch.error().kind, RecordErrorKind::CounterMismatch);
        EXPECT_NE(mismatch.error().message.find("counts from 1000 in steps of 5"), std::string::npos);
    }

    // The field's largest number is handed out, then nothing: a refused take uses no number.
    EXPECT_EQ(*store->TakeSerial("line", 1015, "s1"), 1015u);
    const auto full = store->TakeSerial("line", 1015, "s1");
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().kind, RecordErrorKind::CounterExhausted);
    EXPECT_EQ(*store->TakeSerial("line", ANY, "s1"), 1020u);

    // 64-bit counters stop before they would wrap.
    ASSERT_TRUE(store->OpenCounter("top", INT64_MAX - 1, 1));
    EXPECT_EQ(*store->TakeSerial("top", ANY, "s1"), std::uint64_t{INT64_MAX - 1});
    EXPECT_EQ(store->TakeSerial("top", ANY, "s1").error().kind, RecordErrorKind::CounterExhausted);

    EXPECT_EQ(store->TakeSerial("none", ANY, "s1").error().kind, RecordErrorKind::Refused);
    EXPECT_EQ(store->OpenCounter("bad", 1, 0).error().kind, RecordErrorKind::Refused);
}

TEST_P(RecordStoreTest, NumbersOfFailedChipsStaySpoiled)
{
    auto store = record.Open();
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->OpenCounter("line"));
    std::vector<std::uint64_t> numbers;
    for (int i = 0; i < 4; ++i)
        numbers.push_back(*store->TakeSerial("line", ANY, "s1"));
    ASSERT_TRUE(store->AddChip(WithSerial(Chip("s1", "2024-05-01T08:00:00Z", 0), "line", numbers[0])));
    ASSERT_TRUE(store->AddChip(WithSerial(Chip("s1", "2024-05-01T08:00:01Z", 5), "line", numbers[1])));
    ASSERT_TRUE(store->SpoilSerial("line", numbers[2]));
    // numbers[3]: handed out, its chip never recorded.

    const CounterStatus status = Counter(*store, "line");
    EXPECT_EQ(status.used, 1u);
    EXPECT_EQ(status.spoiled, 2u);
    EXPECT_EQ(status.unsettled, 1u);
    EXPECT_EQ(store->SpoilSerial("line", numbers[0]).error().kind, RecordErrorKind::Refused) << "a used number";
    EXPECT_EQ(*store->TakeSerial("line", ANY, "s1"), 5u) << "a spoiled number came back";

    const auto history = store->FindSerial(numbers[1]);
    ASSERT_TRUE(history);
    ASSERT_EQ(history->numbers.size(), 1u);
    EXPECT_EQ(history->numbers[0].state, SerialState::Spoiled);
    EXPECT_EQ(history->numbers[0].station, "s1");
    ASSERT_EQ(history->chips.size(), 1u);
    EXPECT_EQ(history->chips[0].exitCode, 5);
    EXPECT_TRUE(store->FindSerial(12345)->chips.empty());
}

TEST_P(RecordStoreTest, SummaryAndExportSinceATime)
{
    auto store = record.Open();
    ASSERT_TRUE(store);
    for (const ChipRecord& chip : {Chip("s1", "2024-05-01T23:59:59.999Z"), Chip("s1", "2024-05-01T08:00:00Z", 5),
                                   Chip("s2", "2024-05-01T09:00:00Z"), Chip("s1", "2024-05-02T00:00:00Z"),
                                   Chip("s1", "2024-05-02T00:00:00.001Z")})
        ASSERT_TRUE(store->AddChip(chip));

    const auto summary = store->Summary();
    ASSERT_TRUE(summary);
    std::vector<std::string> counts;
    for (const SummaryCount& count : summary->counts)
        counts.push_back(count.day + " " + count.station + " " + count.outcome + " " + std::to_string(count.chips));
    EXPECT_EQ(counts, (std::vector<std::string>{"2024-05-01 s1 ok 1", "2024-05-01 s1 verify-failed 1",
                                                "2024-05-01 s2 ok 1", "2024-05-02 s1 ok 2"}));

    struct Since {
        const char* since;
        std::size_t rows;
    };
    for (const Since& c : {Since{"2024-05-02", 2}, Since{"2024-05-02T00:00:00.001Z", 1}, Since{"2024-05-01T08:00", 5},
                           Since{"2024-05-01T08:00:00.001Z", 4}, Since{"2024-05-03", 0}}) {
        const std::vector<ChipRecord> rows = Exported(*store, *ParseUtcTime(c.since));
        EXPECT_EQ(rows.size(), c.rows) << "since " << c.since;
        EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end(),
                                   [](const ChipRecord& a, const ChipRecord& b) { return a.startedAt < b.startedAt; }));
    }
}

TEST_P(RecordStoreTest, WorkersNeverShareANumber)
{
    constexpr unsigned WORKERS = 8, TAKES = 25;
    auto shared = record.Open();
    ASSERT_TRUE(shared);
    ASSERT_TRUE(shared->OpenCounter("line"));
    // One store for all workers, then a store (a connection) per worker.
    for (const bool own : {false, true}) {
        std::vector<std::unique_ptr<RecordStore>> stores;
        for (unsigned w = 0; own && w < WORKERS; ++w)
            stores.push_back(record.Open());
        std::vector<std::vector<std::uint64_t>> taken(WORKERS);
        {
            std::vector<std::jthread> workers;
            for (unsigned w = 0; w < WORKERS; ++w)
                workers.emplace_back([&, w] {
                    RecordStore& store = own ? *stores[w] : *shared;
                    for (unsigned i = 0; i < TAKES; ++i)
                        if (const auto serial = store.TakeSerial("line", ANY, "w" + std::to_string(w)))
                            taken[w].push_back(*serial);
                });
        }
        std::set<std::uint64_t> all;
        for (const auto& numbers : taken)
            all.insert(numbers.begin(), numbers.end());
        const std::uint64_t first = own ? WORKERS * TAKES + 1 : 1;
        EXPECT_EQ(all.size(), WORKERS * TAKES) << (own ? "store per worker" : "shared store");
        EXPECT_EQ(*all.begin(), first);
        EXPECT_EQ(*all.rbegin(), first + WORKERS * TAKES - 1);
    }
}

TEST_P(RecordStoreTest, StationsInProcessesNeverShareANumber)
{
    constexpr unsigned STATIONS = 4, CHIPS = 250, FAIL_EVERY = 7;
    // Each station a process of its own, opening the record as zelv4-isp does: at the
    // same moment, the first of them creating it.
    std::vector<pid_t> stations;
    for (unsigned s = 0; s < STATIONS; ++s) {
        const pid_t pid = ::fork();
        ASSERT_NE(pid, -1);
        if (pid == 0) {
            auto store = RecordStore::Open(record.Target());
            auto counter =
                store ? (*store)->OpenCounter("line", 5000) : RecordResult<SerialCounter>(Unexpected(store.error()));
            if (counter)
                RunStation(**store, "line", "station-" + std::to_string(s), CHIPS, FAIL_EVERY);
            else
                ADD_FAILURE() << "station " << s << ": " << counter.error().message;
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
        }
        stations.push_back(pid);
    }
    for (pid_t pid : stations) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a station failed";
    }
    auto store = record.Open();
    ASSERT_TRUE(store);
    ExpectRangeAccountedFor(*store, "line", 5000, STATIONS * CHIPS);
}

TEST_P(RecordStoreTest, BusyRecordIsWaitedForUpToTheTimeout)
{
    auto store = record.Open({.busyTimeout = std::chrono::milliseconds(200)});
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->OpenCounter("line"));
    // Another station in the middle of taking a number.
    auto other = record.Connect();
    ASSERT_TRUE(other);
    ASSERT_TRUE(other->Run(GetParam().backend == RecordBackend::Sqlite ? "BEGIN IMMEDIATE" : "BEGIN"));
    ASSERT_TRUE(other->Run("UPDATE serial_counters SET next_number = next_number WHERE name = 'line'"));

    const auto impatient = store->TakeSerial("line", ANY, "s1");
    ASSERT_FALSE(impatient);
    EXPECT_EQ(impatient.error().kind, RecordErrorKind::Busy);
    EXPECT_NE(impatient.error().message.find("busy timeout"), std::string::npos) << impatient.error().message;

    auto patient = record.Open({.busyTimeout = std::chrono::seconds(20)});
    ASSERT_TRUE(patient);
    std::atomic<bool> released{false};
    std::jthread holder([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        released = true;
        EXPECT_TRUE(other->Run("COMMIT"));
    });
    const auto serial = patient->TakeSerial("line", ANY, "s1");
    ASSERT_TRUE(serial) << serial.error().message;
    EXPECT_TRUE(released) << "took a number while another station held the counter";
    EXPECT_EQ(*serial, 1u) << "the busy attempt used a number";
}

INSTANTIATE_TEST_SUITE_P(Backends, RecordStoreTest, ::testing::ValuesIn(test::RecordKinds()), test::LabelName());

struct OpenCase {
    std::string label;
    std::function<std::string(const test::ScratchDir&)> target;
    RecordErrorKind kind;
    std::string says;
};

void PrintTo(const OpenCase& c, std::ostream* out)
{
    *out << c.label;
}

class RecordOpenTest : public ::testing::TestWithParam<OpenCase> {};

TEST_P(RecordOpenTest, SaysWhyARecordCannotBeOpened)
{
    const test::ScratchDir dir;
    const auto store = RecordStore::Open(GetParam().target(dir), {.connectTimeout = std::chrono::seconds(2)});
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error().kind, GetParam().kind) << store.error().message;
    EXPECT_NE(store.error().message.find(GetParam().says), std::string::npos) << store.error().message;
    EXPECT_EQ(store.error().message.find("secret"), std::string::npos) << "a password in a message";
}

std::string ForeignDatabase(const test::ScratchDir& dir)
{
    const std::string path = dir.Path("other.db");
    auto connection = ConnectRecord(*ParseRecordTarget(path));
    EXPECT_TRUE(connection && (*connection)->Run("CREATE TABLE contacts (name TEXT)"));
    return path;
}

std::vector<OpenCase> OpenCases()
{
    std::vector<OpenCase> cases = {
        {"empty", [](const auto&) { return ""; }, RecordErrorKind::BadTarget, "file path"},
        {"unknown scheme", [](const auto&) { return "mysql://line/record"; }, RecordErrorKind::BadTarget,
         "postgresql://"},
        {"missing directory", [](const auto& dir) { return dir.Path("none/record.db"); }, RecordErrorKind::CannotOpen,
         "No such file or directory"},
        {"a directory", [](const auto& dir) { return dir.Path(""); }, RecordErrorKind::CannotOpen, "Is a directory"},
        {"not a database", [](const auto& dir) { return dir.Write("notes.txt", std::string(4096, 'x')); },
         RecordErrorKind::NotARecord, "not a database"},
        {"another program's database", ForeignDatabase, RecordErrorKind::NotARecord, "another program"},
    };
#ifdef ZELV4_RECORD_POSTGRES
    cases.push_back({"malformed URI", [](const auto&) { return "postgresql:///zelv4?colour=blue"; },
                     RecordErrorKind::BadTarget, "colour"});
    cases.push_back({"no server",
                     [](const auto& dir) { return "postgresql://line:secret@/zelv4?host=" + dir.Path("none"); },
                     RecordErrorKind::CannotOpen, "line:***@"});
#endif
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Targets, RecordOpenTest, ::testing::ValuesIn(OpenCases()), test::LabelName());

TEST(RecordTarget, HidesPasswordsAndKeepsFilesFiles)
{
    const std::pair<const char*, const char*> shown[] = {
        {"postgresql://line:secret@db.example/zelv4", "postgresql://line:***@db.example/zelv4"},
        {"postgres://db.example/zelv4?password=secret&sslmode=require",
         "postgres://db.example/zelv4?password=***&sslmode=require"},
        {"postgresql://line@db.example/zelv4", "postgresql://line@db.example/zelv4"},
        {"records/line.db", "records/line.db"},
    };
    for (const auto& [given, display] : shown)
        EXPECT_EQ(ParseRecordTarget(given)->display, display);
    EXPECT_EQ(ParseRecordTarget("records/line.db")->backend, RecordBackend::Sqlite);
    EXPECT_EQ(ParseRecordTarget(":memory:")->location, "./:memory:") << "SQLite would keep it in memory only";
}

// What only a server shows.
class RecordServerTest : public ::testing::TestWithParam<RecordKind> {
protected:
    ScratchRecord record{RecordBackend::Postgres};
};

TEST_P(RecordServerTest, RoleWithoutRightsIsDenied)
{
    ASSERT_TRUE(record.Open());
    // A role that may look into the record's schema, but not at its tables.
    record.Sql("DO $$ BEGIN CREATE ROLE zelv4_visitor LOGIN; EXCEPTION WHEN duplicate_object THEN NULL; END $$");
    record.Sql("GRANT USAGE ON SCHEMA " + record.Schema() + " TO zelv4_visitor");
    const auto store = RecordStore::Open(record.Target() + "&user=zelv4_visitor");
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error().kind, RecordErrorKind::Denied) << store.error().message;
    EXPECT_NE(store.error().message.find("permission denied"), std::string::npos) << store.error().message;
}

TEST_P(RecordServerTest, ServerGoingAwayLosesNoNumber)
{
    const char* control = std::getenv("ZELV4_POSTGRES_CONTROL");
    if (control == nullptr)
        GTEST_SKIP() << "the server is not ours to stop (no ZELV4_POSTGRES_CONTROL)";
    auto store = record.Open({.connectTimeout = std::chrono::seconds(2)});
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->OpenCounter("line"));
    RunStation(*store, "line", "s1", 1, 1000);
    const auto inFlight = store->TakeSerial("line", ANY, "s1");
    ASSERT_TRUE(inFlight);

    ASSERT_EQ(std::system((std::string(control) + " stop").c_str()), 0);
    // The chip being programmed cannot be recorded, and the next one gets no number.
    const auto row = store->AddChip(WithSerial(Chip("s1", "2024-05-01T08:00:00Z"), "line", *inFlight));
    const auto next = store->TakeSerial("line", ANY, "s1");
    const auto ping = store->Ping();
    ASSERT_EQ(std::system((std::string(control) + " start").c_str()), 0);
    EXPECT_FALSE(ping);
    ASSERT_FALSE(row);
    EXPECT_EQ(row.error().kind, RecordErrorKind::ConnectionLost) << row.error().message;
    ASSERT_FALSE(next);
    EXPECT_EQ(next.error().kind, RecordErrorKind::CannotOpen) << next.error().message;
    EXPECT_NE(next.error().message.find("cannot reach record"), std::string::npos) << next.error().message;

    // Back up: the same store goes on, the unrecorded number stays visible and is
    // never handed out again.
    EXPECT_TRUE(store->Ping());
    EXPECT_EQ(*store->TakeSerial("line", ANY, "s1"), *inFlight + 1);
    const CounterStatus status = Counter(*store, "line");
    EXPECT_EQ(status.used, 1u);
    EXPECT_EQ(status.unsettled, 2u);
    EXPECT_EQ(store->FindSerial(*inFlight)->numbers.at(0).state, SerialState::Taken);
}

INSTANTIATE_TEST_SUITE_P(Backends, RecordServerTest, ::testing::ValuesIn(test::RecordKinds(false)), test::LabelName());
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RecordServerTest);

}  // namespace
}  // namespace zelv4
