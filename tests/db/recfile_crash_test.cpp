// Crash safety: a child process runs a random workload on a record file and
// dies between two writes (after its k-th FileWrite, or by SIGKILL).  The
// file must reopen for writing, every acknowledged record must read as its
// last value (the one in flight: old, new or a code) and a further workload
// checked against a model must run clean.
#include "recfile_fixture.h"

#include "common/lebytes.h"
#include "zxcore/zxfile.h"

#include <csignal>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Rec {
    RecordId id;
    std::string data;
};
typedef std::map<uint32_t, Rec> Model;

// Messages of the child: 'B' an operation begins, 'D' it is done.
struct Message {
    char phase;
    char kind; // 'a' add, 'u' update, 'r' rewrite, 'd' delete, 'f' flush
    RecordId id;
    std::string data;
};

void SendMessage(int fd, const Message &m)
{
    std::string b;
    b.push_back(m.phase);
    b.push_back(m.kind);
    b.append(reinterpret_cast<const char *>(m.id.bytes), 6);
    unsigned char len[2];
    StoreLe16(len, static_cast<uint16_t>(m.data.size()));
    b.append(reinterpret_cast<const char *>(len), 2);
    b += m.data;
    size_t done = 0;
    while (done < b.size()) {
        ssize_t r = write(fd, b.data() + done, b.size() - done);
        if (r <= 0)
            _exit(90);
        done += static_cast<size_t>(r);
    }
}

// Parses complete messages from the front of buf.
std::vector<Message> TakeMessages(std::string &buf)
{
    std::vector<Message> out;
    size_t at = 0;
    while (buf.size() - at >= 10) {
        const uint16_t len = LoadLe16(buf.data() + at + 8);
        if (buf.size() - at < 10u + len)
            break;
        Message m;
        m.phase = buf[at];
        m.kind = buf[at + 1];
        std::memcpy(m.id.bytes, buf.data() + at + 2, 6);
        m.data = buf.substr(at + 10, len);
        out.push_back(m);
        at += 10u + len;
    }
    buf.erase(0, at);
    return out;
}

std::string RandomData(std::mt19937 &rng)
{
    const unsigned pick = rng() % 20;
    size_t n = pick == 0 ? 0 : pick < 15 ? rng() % 200 + 1 : pick < 19 ? rng() % 1500 + 1 : rng() % 9000 + 1;
    std::string s(n, '\0');
    for (char &c : s)
        c = static_cast<char>(rng());
    return s;
}

// One random step on an open file.  Reports through `report` (a pipe, or
// -1) and keeps `model` (the child's own view).  Returns the code of the
// operation.
ExecErr Step(uint8_t file, std::mt19937 &rng, Model &model, int report)
{
    const unsigned op = rng() % 100;
    auto pickLive = [&]() -> Model::iterator {
        auto it = model.begin();
        std::advance(it, static_cast<long>(rng() % model.size()));
        return it;
    };
    if (op < 45 || model.size() < 5) {
        Message m{'B', 'a', MakeId(0, 48 + rng() % 2, 0), RandomData(rng)};
        if (report >= 0)
            SendMessage(report, m);
        ExecErr e = AddRecord(file, &m.id, static_cast<uint16_t>(m.data.size()), m.data.data(), nullptr, nullptr);
        if (e != 0)
            return e;
        model[RecordIdNumber(&m.id)] = Rec{m.id, m.data};
        m.phase = 'D';
        if (report >= 0)
            SendMessage(report, m);
        return 0;
    }
    if (op < 93) {
        auto it = pickLive();
        const char kind = op < 65 ? 'u' : op < 80 ? 'r' : 'd';
        Message m{'B', kind, it->second.id, kind == 'd' ? std::string() : RandomData(rng)};
        if (report >= 0)
            SendMessage(report, m);
        ExecErr e = 0;
        RecordId id = it->second.id;
        if (kind == 'u') {
            std::string buf = "PFX" + m.data;
            e = UpdateRecord(file, &id, 3, static_cast<uint16_t>(m.data.size()), &buf[0], nullptr);
        } else if (kind == 'r') {
            e = RewriteRecord(file, &id, static_cast<uint16_t>(m.data.size()), m.data.data());
        } else {
            e = DeleteRecord(file, &id, static_cast<int>(rng() % 4 == 0));
        }
        if (e != 0)
            return e;
        if (kind == 'd')
            model.erase(it);
        else
            it->second.data = m.data;
        m.phase = 'D';
        if (report >= 0)
            SendMessage(report, m);
        return 0;
    }
    Message m{'B', 'f', MakeId(0, 0, 0), std::string()};
    if (report >= 0)
        SendMessage(report, m);
    ExecErr e = FlushRecordFile(file);
    m.phase = 'D';
    if (e == 0 && report >= 0)
        SendMessage(report, m);
    return e;
}

// The runs are many: CTest runs them in parts side by side (the tests made
// with TEST_P below), part p of kParts taking the runs whose number modulo
// kParts is p.  Every part starts from the same file, so the parts together
// make exactly the runs of one whole test.
constexpr unsigned kParts = 8;

class RecordFileCrash : public RecordFileTest, public ::testing::WithParamInterface<unsigned> {
protected:
    bool Mine(size_t run) const { return run % kParts == GetParam(); }

    // A file of 95 records, closed, as the start of every run.
    void Prepare(uint32_t seed)
    {
        Create();
        std::mt19937 rng(seed);
        for (int i = 0; i < 95; ++i) {
            Rec r{MakeId(0, 48, 0), RandomData(rng)};
            ASSERT_EQ(AddString(file_, 48, r.data, &r.id), 0);
            start_[RecordIdNumber(&r.id)] = r;
        }
        Close();
        startBytes_ = FileBytes();
    }

    // Runs the child from the start file; it dies after its fault-th write,
    // or is killed after `killAfter` messages.  Fills the acknowledged model
    // and the operation in flight.
    void RunChild(uint32_t seed, uint32_t fault, size_t killAfter, Model *model, Message *inFlight, bool *inFlightSet)
    {
        ASSERT_TRUE(WriteFileBytes(path_, startBytes_));
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            RecordAccessMode = 2;
            uint8_t n = 0;
            if (OpenRecordFile(path_.c_str(), &n) != 0)
                _exit(91);
            Model own = start_;
            std::mt19937 rng(seed);
            FileSetWriteFault(fault, 0);
            for (int i = 0; i < 600; ++i) {
                if (Step(n, rng, own, fds[1]) != 0)
                    _exit(92);
            }
            _exit(0); // done without closing: as killed after the last write
        }
        close(fds[1]);
        *model = start_;
        *inFlightSet = false;
        std::string buf;
        size_t count = 0;
        bool killed = false;
        char chunk[65536];
        for (;;) {
            ssize_t r = read(fds[0], chunk, sizeof chunk);
            if (r <= 0)
                break;
            buf.append(chunk, static_cast<size_t>(r));
            for (const Message &m : TakeMessages(buf)) {
                ++count;
                if (m.phase == 'B') {
                    *inFlight = m;
                    *inFlightSet = true;
                    continue;
                }
                *inFlightSet = false;
                if (m.kind == 'a' || m.kind == 'u' || m.kind == 'r')
                    (*model)[RecordIdNumber(&m.id)] = Rec{m.id, m.data};
                else if (m.kind == 'd')
                    model->erase(RecordIdNumber(&m.id));
            }
            if (killAfter != 0 && count >= killAfter && !killed) {
                kill(pid, SIGKILL);
                killed = true;
            }
        }
        close(fds[0]);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        if (WIFEXITED(status)) {
            ASSERT_EQ(WEXITSTATUS(status), 0) << "child failed: fault " << fault;
        }
    }

    // Reopens the crashed file and checks it against the model; the model
    // then holds what the file holds.
    void CheckAfterCrash(Model &model, const Message &inFlight, bool inFlightSet, uint32_t fault)
    {
        uint8_t n = 0;
        ASSERT_EQ(OpenRecordFile(path_.c_str(), &n), 0) << "fault " << fault;
        file_ = n;
        open_ = true;
        const uint32_t target = inFlightSet ? RecordIdNumber(&inFlight.id) : 0xFFFFFFFF;
        std::vector<uint32_t> unreadable;
        for (auto &kv : model) {
            std::string data;
            ExecErr e = ReadString(file_, kv.second.id, &data);
            if (inFlightSet && kv.first == target && inFlight.kind != 'a') {
                if (e != 0) {
                    unreadable.push_back(kv.first);
                    continue;
                }
                ASSERT_TRUE(data == kv.second.data || data == inFlight.data)
                    << "fault " << fault << " record " << kv.first;
                kv.second.data = data;
                continue;
            }
            ASSERT_EQ(e, 0) << "fault " << fault << " record " << kv.first;
            ASSERT_EQ(data, kv.second.data) << "fault " << fault << " record " << kv.first;
        }
        // A record caught in the middle of a move can read as a code; the
        // read marks the file as damaged, so the close reports 64.
        damaged_ = !unreadable.empty();
        for (uint32_t k : unreadable) {
            RecordId id = model[k].id;
            DeleteRecord(file_, &id, 0);
            model.erase(k);
        }
    }

    // A further workload checked against the model, then a clean close.
    void FurtherWorkload(Model &model, uint32_t seed, uint32_t fault)
    {
        std::mt19937 rng(seed);
        for (int i = 0; i < 250; ++i)
            ASSERT_EQ(Step(file_, rng, model, -1), 0) << "fault " << fault << " step " << i;
        for (auto &kv : model) {
            std::string data;
            ASSERT_EQ(ReadString(file_, kv.second.id, &data), 0) << "fault " << fault;
            ASSERT_EQ(data, kv.second.data) << "fault " << fault;
        }
        open_ = false;
        const int flags = Control()->errorFlags;
        // Only a record read as a code may have marked the file as needing
        // repair.
        const bool needsRepair = (flags & 0x5C) != 0;
        ASSERT_TRUE(!needsRepair || damaged_) << "fault " << fault << " error flags " << flags;
        ASSERT_EQ(CloseRecordFile(file_), needsRepair ? 64 : 0) << "fault " << fault;
        if (needsRepair)
            RecordAccessMode = 0;
        ASSERT_EQ(OpenRecordFile(path_.c_str(), &file_), 0) << "fault " << fault;
        open_ = true;
        RecordAccessMode = 2;
        for (auto &kv : model) {
            std::string data;
            ASSERT_EQ(ReadString(file_, kv.second.id, &data), 0) << "fault " << fault;
            ASSERT_EQ(data, kv.second.data) << "fault " << fault;
        }
        open_ = false;
        ASSERT_EQ(CloseRecordFile(file_), needsRepair ? 64 : 0) << "fault " << fault;
    }

    Model start_;
    std::string startBytes_;
    bool damaged_ = false;
};

TEST_P(RecordFileCrash, KilledAfterItsKthWrite)
{
    Prepare(7);
    std::mt19937 pick(11);
    std::vector<uint32_t> faults;
    for (uint32_t k = 1; k <= 250; ++k)
        faults.push_back(k);
    for (int i = 0; i < 120; ++i)
        faults.push_back(401 + pick() % 4000);
    for (size_t run = 0; run < faults.size(); ++run) {
        if (!Mine(run))
            continue;
        const uint32_t fault = faults[run];
        Model model;
        Message inFlight;
        bool inFlightSet = false;
        RunChild(1000 + fault, fault, 0, &model, &inFlight, &inFlightSet);
        CheckAfterCrash(model, inFlight, inFlightSet, fault);
        if (HasFatalFailure())
            return;
        FurtherWorkload(model, 5000 + fault, fault);
        if (HasFatalFailure())
            return;
    }
}

TEST_P(RecordFileCrash, KilledBySignal)
{
    Prepare(8);
    std::mt19937 pick(12);
    for (int round = 0; round < 40; ++round) {
        Model model;
        Message inFlight;
        bool inFlightSet = false;
        const size_t after = 20 + pick() % 1100;
        if (!Mine(static_cast<size_t>(round)))
            continue;
        RunChild(2000 + static_cast<uint32_t>(round), 0, after, &model, &inFlight, &inFlightSet);
        CheckAfterCrash(model, inFlight, inFlightSet, static_cast<uint32_t>(round));
        if (HasFatalFailure())
            return;
        FurtherWorkload(model, 6000 + static_cast<uint32_t>(round), static_cast<uint32_t>(round));
        if (HasFatalFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(Part, RecordFileCrash, ::testing::Range(0u, kParts));

} // namespace
