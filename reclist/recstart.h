// Whether a record begins at given bytes of the input: the verdict that the
// ISO 2709 reader (reclist/isoread.cpp) asks at its own position, where the
// bytes' length or terminator is wrong, and at every place it looks at
// behind bytes that cannot be read.
//
// A record begins at a place when its bytes verify in one of two forms.
// In both, the 24 bytes of the leader hold no record terminator (0x1D),
// and the base address (leader/12-16) gives a directory of whole 12-byte
// entries behind the leader, with a field terminator (0x1E) just in front
// of the base address.  leader/10-11 and 20-23 may hold anything (in the
// first form a plausible pair stands in for the record terminator).
//
// - Digits: the length (leader/0-4) and the base address are five digits;
//   each entry is a tag of three letters or digits and nine digits; and
//   either the leader has "22" in leader/10-11 and "4500" in 20-23, or a
//   record terminator stands where the length ends and none between the
//   base address and there.
// - Fields: the length and the base address are numbers as the field
//   parser reads them (digits with blanks in front), the length at least
//   24; there is at least one entry; each entry is a tag of any three bytes
//   but the separators (0x1D, 0x1E, 0x1F), a field length of four bytes and
//   a start of five, numbers in the same way; the fields of the first and
//   the last entry end with a field terminator where their entries say (a
//   field length of at least 1), and a record terminator stands right
//   behind the last entry's field, within 99999 bytes of the place.  The
//   declared length need not lead there: the reader repairs it.
//
// So a record of any kind verifies, also one whose length is wrong, whose
// terminator came early, late or not at all (a lost one, in the first
// form), or one that holds a record terminator in a field.  Stray bytes do
// not: a place in them would need a field terminator at the base address
// and at the ends of the fields its directory names.  A record quoted in a
// field verifies on its own, but the reader looks at places in order and
// stops at the record that quotes it, which begins first.
//
// Cost: the verdict at a place looks at a bounded number of bytes besides
// the directory and the search for the first record terminator behind
// the place.  Those two are remembered by the bytes' position in the
// input: how far a run of valid entries on each of the twelve phases
// reaches (and whether the entry there was found bad), and how far the
// input was found free of record terminators.  Places looked at in the
// input's order so look at each byte a bounded number of times, whatever
// the bytes are.
#ifndef ZX_RECLIST_RECSTART_H
#define ZX_RECLIST_RECSTART_H

class RecordStart {
public:
    // Forgets what has been checked (a new input).
    void Reset();

    // The verdict at p, the byte at position `at` of the input (counted
    // from 0), with the n bytes from p at hand: 1 a record begins there,
    // 0 none does, -1 more bytes are needed, *need of them from p (never
    // more than 99999).  The bytes at hand must be those of the input: a
    // byte at a position once looked at is the same at every later call,
    // as long as the places asked about do not go back behind it.
    int Verdict(const char *p, long n, long long at, long *need)
    {
        // Most places among stray bytes fail on the base address alone:
        // this part is inline in the reader's loop.
        if (n >= 24) {
            const unsigned d0 = static_cast<unsigned char>(p[12]) - '0', d1 = static_cast<unsigned char>(p[13]) - '0',
                           d2 = static_cast<unsigned char>(p[14]) - '0', d3 = static_cast<unsigned char>(p[15]) - '0',
                           d4 = static_cast<unsigned char>(p[16]) - '0';
            if (!((d0 > 9) | (d1 > 9) | (d2 > 9) | (d3 > 9) | (d4 > 9))) {
                const unsigned base = d0 * 10000u + d1 * 1000u + d2 * 100u + d3 * 10u + d4;
                if (base < 25 || (base - 25) % 12 != 0)
                    return 0;
            } else if (p[12] != ' ') {
                return 0;
            }
        }
        return Check(p, n, at, need);
    }

private:
    int Check(const char *p, long n, long long at, long *need);
    struct Run {
        long long from = -1; // first entry of the run
        long long to = -1;   // the entries in [from, to) are valid
        bool bad = false;    // the entry at `to` is not
    };
    enum Form { kDigits = 0, kFields = 1 };
    bool DirectoryValid(Form form, const char *p, long long at, long last);
    long FirstTerminator(const char *p, long long at, long limit);

    Run runs_[2][12];
    // Input bytes in [scanFrom_, scanTo_) hold no record terminator; with
    // scanHit_ the byte at scanTo_ is one.
    long long scanFrom_ = -1;
    long long scanTo_ = -1;
    bool scanHit_ = false;
};

#endif
