// What identifies one state of a file on disk: a file replaced through a
// temporary file gets a new inode, one written in place a new time stamp.
// Inode numbers are reused, so the size and both time stamps count too.
// Time stamps advance in clock ticks, so a write within the tick of the
// stamp may keep it: a stamp that recent is not trusted (Settled false).
#pragma once

#include <QString>

#include <cstdint>
#include <sys/types.h>

struct TFileStamp
{
    bool Exists = false;
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;
    int64_t Modified = 0; // nanoseconds
    int64_t Changed = 0;
    bool Settled = true;

    bool operator==(const TFileStamp &other) const
    {
        return Exists == other.Exists && Device == other.Device && Inode == other.Inode && Size == other.Size &&
               Modified == other.Modified && Changed == other.Changed;
    }
    bool operator!=(const TFileStamp &other) const { return !(*this == other); }
};

// The stamp of the file at path now (Exists false when there is none).
TFileStamp StampOf(const QString &path);
