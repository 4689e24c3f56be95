// The record loop on several threads: the calling thread reads the records
// and writes the results, worker threads do the work on them (WorkRecord),
// and so does the calling thread while it waits for the oldest batch.
// Each record is worked on exactly as the single-threaded loop would work on
// it, and its bytes go out in record order, so the output is the same byte
// for byte.  Records travel in batches through a fixed ring of slots, which
// keeps the memory in use flat whatever the size of the input.
#ifndef ZX_RECLIST_PIPELINE_H
#define ZX_RECLIST_PIPELINE_H

#include "reclist/recwork.h"

#include <cstdint>
#include <cstdio>

// Worker threads worth starting on this machine: one less than the
// processors at hand (at most six), none when only one processor is at hand
// (the loop then runs on the calling thread).
int RecordWorkerCount();

// The record loop over the input with `workers` worker threads (at least
// one).  afterRecord (when given) is called after each record that was
// parsed and that the run goes on behind is written, with the record's
// number and how far the input had been read when that record was read
// (IsoInputRead).
// Returns what the single-threaded loop leaves in its read code: 0 when the
// run stopped at a record, at an interrupt or at the end of the range, else
// the read code that ended it.  RecordCount and LineCount end as there.
// kPipelineUnavailable (nothing read) when the memory for the workers
// cannot be had.
constexpr int kPipelineUnavailable = -1;
int RunRecordPipeline(FILE *in, const RecordStreams &streams, int workers, void (*afterRecord)(uint32_t, long long));

#endif
