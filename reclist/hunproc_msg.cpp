#include "reclist/hunproc_msg.h"

const MessageDef MessageTable[] = {
    {0, 0, ""},
};
const int MessageTableSize = 0;

NoteBufferState NoteBuffer = {nullptr, 0, 0};
int ReportLevel = 10;
int MessageCounts[kMessageCountCells];

void ReportMessage(int number, ...)
{
    (void)number;
}

void SetMessageCounts(int *counts, int limit)
{
    (void)counts;
    (void)limit;
}

void EmptyNoteBuffer()
{
    if (NoteBuffer.text)
        NoteBuffer.text[0] = 0;
    NoteBuffer.full = 0;
}

void ClearNoteBufferFull()
{
    NoteBuffer.full = 0;
}

const MessageDef *FindMessageDef(int number)
{
    (void)number;
    return nullptr;
}
