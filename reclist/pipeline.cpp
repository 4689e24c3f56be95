#include "reclist/pipeline.h"

#include "common/options.h"
#include "reclist/fields.h"
#include "reclist/hunproc_msg.h"
#include "reclist/isoread.h"
#include "reclist/msgtext.h"
#include "reclist/outbuf.h"
#include "reclist/reclist.h"
#include "reclist/recout.h"
#include "zxcore/zxthread.h"

#include <sched.h>

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace {

// A batch is closed at this many input bytes or records: large enough that
// handing it over costs little beside the work on it.
constexpr size_t kBatchBytes = 16 * 1024;
constexpr size_t kBatchRecords = 32;
// Input bytes of the batches on their way at most (when more than one is).
constexpr size_t kInFlightBytes = 192 * 1024;
// A byte area of a slot that grew beyond this is given back once written.
constexpr size_t kKeepCapacity = 128 * 1024;
// More workers would add memory (their buffers and batches) for little;
// beside them the main thread reads, writes and works on batches too.
constexpr int kMaxWorkers = 6;

struct PipeRecord {
    uint32_t number;     // RecordCount of the record
    size_t start;        // the record in the batch input
    int length;
    size_t notesStart;   // the messages of its reading, in the batch input
    int notesLength;
    int notesFull;
    bool unreadable;     // a record that could not be read (no bytes)
    long long inputPosition; // how far the input had been read when it was read
    // Results.
    RecordOutcome outcome;
    uint32_t lines;      // lines it adds to LineCount
    size_t outEnd;       // end of its bytes in outBytes and stdBytes
    size_t stdEnd;
};

struct Batch {
    std::vector<char> input;
    std::vector<PipeRecord> records;
    std::vector<char> outBytes; // for the listing stream
    std::vector<char> stdBytes; // for standard output, when the listing goes elsewhere
    bool done = false;

    void Clear()
    {
        input.clear();
        records.clear();
        outBytes.clear();
        stdBytes.clear();
        done = false;
    }
};

// A stream whose writes append to a byte vector (the target of the moment).
struct VectorSink {
    std::vector<char> *target = nullptr;
};

ssize_t SinkWrite(void *cookie, const char *data, size_t n)
{
    VectorSink *s = static_cast<VectorSink *>(cookie);
    if (s->target) {
        try {
            s->target->insert(s->target->end(), data, data + n);
        } catch (const std::bad_alloc &) {
            return -1; // the stream takes the error
        }
    }
    return static_cast<ssize_t>(n);
}

FILE *OpenSink(VectorSink *sink)
{
    cookie_io_functions_t io{};
    io.write = SinkWrite;
    FILE *f = fopencookie(sink, "w", io);
    if (f)
        std::setvbuf(f, nullptr, _IONBF, 0);
    return f;
}

void GiveBack(std::vector<char> &v)
{
    if (v.capacity() > kKeepCapacity)
        std::vector<char>().swap(v);
}

// What a worker thread works with, allocated before it starts.
struct WorkerKit {
    char *noteText = nullptr;
    char *formatBuffer = nullptr;
    char *internalBuffer = nullptr;
    char *linkIdList = nullptr;
    ListingAreas *areas = nullptr;
    VectorSink outSink, stdSink;
    FILE *out = nullptr;
    FILE *stdOut = nullptr; // for what goes to standard output

    WorkerKit() = default;
    WorkerKit(const WorkerKit &) = delete;
    WorkerKit &operator=(const WorkerKit &) = delete;

    int messageCounts[kMessageCountCells] = {};
    int docKindStats[kDocKindCells] = {};

    // The streams only (the main thread works with buffers of its own).
    bool MakeStreams()
    {
        out = OpenSink(&outSink);
        stdOut = OpenSink(&stdSink);
        return out && stdOut;
    }
    bool Make()
    {
        noteText = static_cast<char *>(std::malloc(kNoteBufferSize));
        formatBuffer = static_cast<char *>(std::malloc(kConvBufferSize));
        internalBuffer = static_cast<char *>(std::malloc(kConvBufferSize));
        linkIdList = static_cast<char *>(std::calloc(kLinkIdListSize, 1));
        areas = new (std::nothrow) ListingAreas;
        return MakeStreams() && noteText && formatBuffer && internalBuffer && linkIdList && areas;
    }
    // The run's streams as the work on a record sees them on this kit.
    RecordStreams StreamsFor(const RecordStreams &run)
    {
        RecordStreams s;
        s.out = out;
        s.notes = run.notes ? out : nullptr;
        s.failures = run.failures == run.out ? out : stdOut;
        return s;
    }
    ~WorkerKit()
    {
        if (out)
            std::fclose(out);
        if (stdOut)
            std::fclose(stdOut);
        std::free(noteText);
        std::free(formatBuffer);
        std::free(internalBuffer);
        std::free(linkIdList);
        delete areas;
    }
};

class Pipeline {
public:
    Pipeline(const RecordStreams &streams, int workers, void (*afterRecord)(uint32_t, long long))
        : streams_(streams), afterRecord_(afterRecord), slots_(static_cast<size_t>(2 * workers + 2)), kits_(static_cast<size_t>(workers))
    {
        ready_ = true;
        try {
            // Room for a batch's input (bytes up to the limit, then one
            // record of up to a window and its messages) and records, so
            // that filling a slot allocates nothing; a longer record grows
            // its slot once.  (Room for the longest record in every slot,
            // beyond the allocator's mapping threshold, slowed the
            // threaded listing by about a third.)
            for (Batch &b : slots_) {
                b.input.reserve(kBatchBytes + kIsoWindow + kNoteBufferSize);
                b.records.reserve(kBatchRecords);
            }
        } catch (const std::bad_alloc &) {
            ready_ = false;
        }
        for (WorkerKit &k : kits_)
            ready_ = k.Make() && ready_;
        ready_ = mainKit_.MakeStreams() && ready_;
        if (!ready_)
            return;
        try {
            threads_.reserve(kits_.size());
            for (WorkerKit &k : kits_)
                threads_.emplace_back(&Pipeline::Work, this, &k);
        } catch (const std::exception &) {
            // No (more) threads to be had: the run goes on with those
            // started, or on the main thread alone.
        }
    }

    ~Pipeline()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closing_ = true;
        }
        workReady_.notify_all();
        for (std::thread &t : threads_)
            t.join();
    }

    // False when the memory for the workers could not be had.
    bool Ready() const { return ready_; }

    // The batch being filled.
    Batch &Filling() { return slots_[submitted_ % slots_.size()]; }

    // Hands the batch being filled to the workers and makes the next slot
    // the one being filled, writing the oldest batch first when every slot
    // is taken.  False once a record stopped the run.
    bool Submit()
    {
        inFlight_ += Filling().input.size();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            submitted_++;
        }
        workReady_.notify_one();
        // Large records make large batches with much more output: fewer of
        // them are let on their way at a time.
        while (!stopped_ && (submitted_ - written_ >= slots_.size() || inFlight_ > kInFlightBytes))
            WriteOldest();
        if (!stopped_)
            Filling().Clear();
        return !stopped_;
    }

    // Writes every batch handed over (those behind a stop are dropped).
    void Drain()
    {
        while (written_ < submitted_)
            WriteOldest();
    }

    bool Stopped() const { return stopped_; }
    uint32_t StopRecord() const { return stopRecord_; }

private:
    void WriteOldest()
    {
        Batch &b = slots_[written_ % slots_.size()];
        // While the batch is not done the main thread works on a batch that
        // no worker has taken yet, if there is one.
        for (;;) {
            std::unique_lock<std::mutex> lock(mutex_);
            if (b.done)
                break;
            if (taken_ < submitted_) {
                const size_t index = taken_++;
                lock.unlock();
                WorkOnMainThread(slots_[index % slots_.size()]);
                continue;
            }
            batchDone_.wait(lock, [&b] { return b.done; });
            break;
        }
        written_++;
        inFlight_ -= b.input.size();
        if (stopped_)
            return;
        // The listing stream takes the batch's bytes in one write; the lines
        // for standard output go there record by record, between the
        // progress lines.
        size_t outEnd = 0, stdEnd = 0;
        for (const PipeRecord &r : b.records) {
            LineCount += r.lines;
            outEnd = r.outEnd;
            if (r.stdEnd > stdEnd) {
                BeginConsoleReport(streams_);
                std::fwrite(b.stdBytes.data() + stdEnd, 1, r.stdEnd - stdEnd, stdout);
                stdEnd = r.stdEnd;
                // A report that could not be written ends the run there.
                if (!EndConsoleReport(streams_)) {
                    stopped_ = true;
                    stopRecord_ = r.number;
                    break;
                }
            }
            if (r.outcome == RecordOutcome::kStop) {
                stopped_ = true;
                stopRecord_ = r.number;
                break;
            }
            // A record that could not be parsed is followed by no
            // progress line.
            if (afterRecord_ && r.outcome == RecordOutcome::kNext)
                afterRecord_(r.number, r.inputPosition);
        }
        if (outEnd > 0)
            std::fwrite(b.outBytes.data(), 1, outEnd, streams_.out);
        // A listing that could not be written ends the run behind the
        // batch: nothing more is read or written.
        if (!stopped_ && std::ferror(streams_.out)) {
            stopped_ = true;
            stopRecord_ = b.records.empty() ? RecordCount : b.records.back().number;
        }
        GiveBack(b.outBytes);
        GiveBack(b.stdBytes);
    }

    // Works on the records of a batch with the calling thread's record
    // state, then marks the batch done.
    void WorkBatch(Batch &b, WorkerKit *kit, const RecordStreams &mine)
    {
        // Each record is taken from the batch by its start and length; the
        // reading thread gets its own current record back afterwards.
        char *const readerRecord = IsoRecordStart();
        const int readerLength = IsoRecordLength();
        kit->outSink.target = &b.outBytes;
        kit->stdSink.target = &b.stdBytes;
        for (PipeRecord &r : b.records) {
            HoldIsoRecord(b.input.data() + r.start, r.length);
            RecordCount = r.number;
            LineCount = 0;
            std::memcpy(NoteBuffer.text, b.input.data() + r.notesStart, static_cast<size_t>(r.notesLength));
            NoteBuffer.text[r.notesLength] = 0;
            NoteBuffer.full = r.notesFull;
            r.outcome = r.unreadable ? RefuseRecord(mine) : WorkRecord(mine, kit->messageCounts, kit->docKindStats);
            OutBufFlush();
            r.lines = LineCount;
            r.outEnd = b.outBytes.size();
            r.stdEnd = b.stdBytes.size();
        }
        HoldIsoRecord(readerRecord, readerLength);
        kit->outSink.target = kit->stdSink.target = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            b.done = true;
        }
        batchDone_.notify_all();
    }

    // The main thread works on a batch between two records that it read:
    // its note buffer is empty then, and what the reading keeps in the
    // record state (the record count, the lines written) is put back.
    void WorkOnMainThread(Batch &b)
    {
        const uint32_t records = RecordCount, lines = LineCount;
        WorkBatch(b, &mainKit_, mainKit_.StreamsFor(streams_));
        RecordCount = records;
        LineCount = lines;
        SetMessageCounts(nullptr, 0);
    }

    // A worker thread: takes the batches in turn and works on their records.
    void Work(WorkerKit *kit)
    {
        NoteBuffer.text = kit->noteText;
        NoteBuffer.capacity = kNoteBufferSize;
        EmptyNoteBuffer();
        OutFormatBuffer = kit->formatBuffer;
        OutInternalBuffer = kit->internalBuffer;
        LinkIdList = kit->linkIdList;
        SetListingAreas(kit->areas);
        OutBufDeferring = true;
        const RecordStreams mine = kit->StreamsFor(streams_);
        for (;;) {
            size_t index;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                workReady_.wait(lock, [this] { return closing_ || taken_ < submitted_; });
                if (taken_ == submitted_)
                    break;
                index = taken_++;
            }
            WorkBatch(slots_[index % slots_.size()], kit, mine);
        }

        ProcFields(0, 0, nullptr, 1);
        OutBufRelease();
        ReleaseRecordTexts();
        ReleaseListingTables();
        SetListingAreas(nullptr);
        ThreadStorageControl(3); // the thread's scratch area (record identifiers)
        NoteBuffer.text = nullptr;
        NoteBuffer.capacity = 0;
        OutFormatBuffer = OutInternalBuffer = nullptr;
        LinkIdList = nullptr;
    }

    RecordStreams streams_;
    void (*afterRecord_)(uint32_t, long long);
    std::vector<Batch> slots_;
    std::vector<WorkerKit> kits_;
    WorkerKit mainKit_;
    std::vector<std::thread> threads_;
    bool ready_ = false;
    std::mutex mutex_;
    std::condition_variable workReady_;
    std::condition_variable batchDone_;
    size_t submitted_ = 0; // batches handed to the workers
    size_t taken_ = 0;     // batches a worker has taken
    size_t written_ = 0;   // batches written (or dropped behind a stop)
    size_t inFlight_ = 0;  // input bytes of the batches handed over and not yet written
    bool closing_ = false;
    bool stopped_ = false; // main thread only
    uint32_t stopRecord_ = 0;
};

} // namespace

int RecordWorkerCount()
{
    int cpus = 0;
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        cpus = CPU_COUNT(&set);
    if (cpus <= 0)
        cpus = static_cast<int>(std::thread::hardware_concurrency());
    if (cpus <= 1)
        return 0;
    return cpus - 1 < kMaxWorkers ? cpus - 1 : kMaxWorkers;
}

int RunRecordPipeline(FILE *in, const RecordStreams &streams, int workers, void (*afterRecord)(uint32_t, long long))
{
    Pipeline pipe(streams, workers < 1 ? 1 : workers, afterRecord);
    if (!pipe.Ready())
        return kPipelineUnavailable;
    int code = 0;
    while (NextRecordInRange(in, &code)) {
        Batch &b = pipe.Filling();
        PipeRecord r{};
        r.number = RecordCount;
        r.unreadable = code == kIsoUnreadable;
        r.length = IsoRecordLength();
        r.start = b.input.size();
        const char *rec = IsoRecordStart();
        b.input.insert(b.input.end(), rec, rec + r.length);
        const char *notes = NoteBuffer.text ? NoteBuffer.text : "";
        r.notesLength = static_cast<int>(std::strlen(notes));
        r.notesStart = b.input.size();
        b.input.insert(b.input.end(), notes, notes + r.notesLength);
        r.notesFull = NoteBuffer.full;
        // The progress line after the record shows how far the input had
        // been read for it, not how far the reading has gone since: the
        // reader's count, which costs no call into the system per record.
        r.inputPosition = IsoInputRead();
        b.records.push_back(r);
        EmptyNoteBuffer();
        if ((b.input.size() >= kBatchBytes || b.records.size() >= kBatchRecords) && !pipe.Submit())
            break;
    }
    if (!pipe.Stopped() && !pipe.Filling().records.empty())
        pipe.Submit();
    pipe.Drain();
    if (pipe.Stopped()) {
        // The single-threaded loop would have read no further.
        code = 0;
        RecordCount = pipe.StopRecord();
    }
    return code;
}
