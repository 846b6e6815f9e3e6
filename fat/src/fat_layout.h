// On-disk layout of FAT volumes: byte offsets of the fields of the boot
// sector (BPB), FSInfo sector, partition table and directory entries.
#ifndef VELKOR_FAT_LAYOUT_H
#define VELKOR_FAT_LAYOUT_H

namespace fat {

namespace bpb {
inline constexpr unsigned JmpBoot = 0;
inline constexpr unsigned OemName = 3;
inline constexpr unsigned BytsPerSec = 11;
inline constexpr unsigned SecPerClus = 13;
inline constexpr unsigned RsvdSecCnt = 14;
inline constexpr unsigned NumFATs = 16;
inline constexpr unsigned RootEntCnt = 17;
inline constexpr unsigned TotSec16 = 19;
inline constexpr unsigned Media = 21;
inline constexpr unsigned FATSz16 = 22;
inline constexpr unsigned SecPerTrk = 24;
inline constexpr unsigned NumHeads = 26;
inline constexpr unsigned HiddSec = 28;
inline constexpr unsigned TotSec32 = 32;
// FAT12/16 extended boot record
inline constexpr unsigned DrvNum = 36;
inline constexpr unsigned BootSig = 38;
inline constexpr unsigned VolID = 39;
inline constexpr unsigned VolLab = 43;
inline constexpr unsigned FilSysType = 54;
inline constexpr unsigned BootCode = 62;
// FAT32 extended boot record
inline constexpr unsigned FATSz32 = 36;
inline constexpr unsigned ExtFlags = 40;
inline constexpr unsigned FSVer = 42;
inline constexpr unsigned RootClus = 44;
inline constexpr unsigned FSInfo = 48;
inline constexpr unsigned BkBootSec = 50;
inline constexpr unsigned DrvNum32 = 64;
inline constexpr unsigned BootSig32 = 66;
inline constexpr unsigned VolID32 = 67;
inline constexpr unsigned VolLab32 = 71;
inline constexpr unsigned FilSysType32 = 82;
inline constexpr unsigned BootCode32 = 90;
inline constexpr unsigned Signature = 510;   // 0x55 0xAA
}  // namespace bpb

namespace fsinfo {
inline constexpr unsigned LeadSig = 0;       // 0x41615252
inline constexpr unsigned StrucSig = 484;    // 0x61417272
inline constexpr unsigned FreeCount = 488;
inline constexpr unsigned NxtFree = 492;
inline constexpr unsigned TrailSig = 508;    // 0xAA550000
inline constexpr unsigned long kLead = 0x41615252ul;
inline constexpr unsigned long kStruc = 0x61417272ul;
inline constexpr unsigned long kTrail = 0xAA550000ul;
}  // namespace fsinfo

namespace mbr {
inline constexpr unsigned Table = 446;       // four 16-byte primary entries
inline constexpr unsigned EntrySize = 16;
inline constexpr unsigned Boot = 0;          // in an entry
inline constexpr unsigned StartChs = 1;
inline constexpr unsigned Type = 4;
inline constexpr unsigned EndChs = 5;
inline constexpr unsigned StartLba = 8;
inline constexpr unsigned SizeLba = 12;
}  // namespace mbr

namespace ent {
inline constexpr unsigned Name = 0;          // 11 bytes, 8.3 space padded
inline constexpr unsigned Attr = 11;
inline constexpr unsigned NTres = 12;        // lower-case flags of body (0x08) and extension (0x10)
inline constexpr unsigned CrtTimeTenth = 13;
inline constexpr unsigned CrtTime = 14;      // time then date: one 32-bit stamp
inline constexpr unsigned CrtDate = 16;
inline constexpr unsigned LstAccDate = 18;
inline constexpr unsigned FstClusHI = 20;
inline constexpr unsigned WrtTime = 22;      // time then date: one 32-bit stamp
inline constexpr unsigned WrtDate = 24;
inline constexpr unsigned FstClusLO = 26;
inline constexpr unsigned FileSize = 28;
inline constexpr unsigned char kFree = 0xE5; // deleted entry
inline constexpr unsigned char kKanjiE5 = 0x05;  // stored for a name starting with byte 0xE5
}  // namespace ent

namespace lfn {
inline constexpr unsigned Ord = 0;
inline constexpr unsigned Attr = 11;
inline constexpr unsigned Type = 12;
inline constexpr unsigned Chksum = 13;
inline constexpr unsigned FstClusLO = 26;
inline constexpr unsigned char kLastFlag = 0x40;
inline constexpr unsigned kCharsPerEntry = 13;
inline constexpr unsigned char kCharOffsets[kCharsPerEntry] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
}  // namespace lfn

}  // namespace fat

#endif
