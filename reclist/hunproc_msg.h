// RECLIST's numbered messages: the static message table, the note buffer
// that collects the current record's messages, the report level and the
// per-number counts of the message statistics.
#ifndef ZX_RECLIST_HUNPROC_MSG_H
#define ZX_RECLIST_HUNPROC_MSG_H

struct MessageDef {
    int level;            // 0 to 3
    int number;           // 1 to 197
    const char *format;   // printf format (ISO-8859-2)
};

extern const MessageDef MessageTable[];
extern const int MessageTableSize;

// Stored messages separated by 0x05, zero-terminated; empty between records.
struct NoteBufferState {
    char *text;
    int capacity;
    int full;
};

constexpr int kNoteBufferSize = 20000;
constexpr char kNoteSeparator = '\x05';
constexpr int kMessageCountCells = 201;

// The messages of the record that the calling thread works on.
inline thread_local NoteBufferState NoteBuffer = {nullptr, 0, 0};
extern int ReportLevel;                        // messages of a lower level are not stored
// False while no stored message would ever be written or counted (export
// and card output without the message statistics): nothing is stored then.
extern bool MessagesWanted;
extern int MessageCounts[kMessageCountCells];

// Stores message `number` formatted with the arguments of its row's format.
// Does nothing without a note buffer, for an unknown number or below the
// report level.
void ReportMessage(int number, ...);

// Hands over the array that counts stored messages (null: no counting) and
// its limit; numbers at or above the limit set cell [limit] to 1.
void SetMessageCounts(int *counts, int limit);

// Empties the note buffer and clears its full flag.
void EmptyNoteBuffer();

// Clears the full flag only (done at the start of every record check).
void ClearNoteBufferFull();

// The first row of the message table with that number, or null.
const MessageDef *FindMessageDef(int number);

// The text of a row in the message statistics: its format, unexpanded,
// except where the message names a tag with its Hungarian suffix: the
// statistics show that one with the suffix most tags take ("-es").
const char *MessageStatText(const MessageDef &row);

#endif
