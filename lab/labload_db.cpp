// Loading a stored record of the open database by its identifier.
#include "lab/labrec.h"

#include "db/dataset.h"

int LoadLabRecord(LabRec *rec, RecordId *id)
{
    if (!rec || !id)
        return 69;
    uint8_t file = 0;
    uint32_t err = OpenLogicalFile(static_cast<uint8_t>(RecordIdType(id)), &file);
    if (err != 0)
        return static_cast<int>(err);
    return LoadLabRecordFrom(file, rec, id);
}
