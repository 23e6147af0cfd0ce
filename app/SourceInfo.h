#pragma once
// The description of one opened source (a photo, a video, or the segment files
// of a recording the camera split), the platform's 8-bit form of file names,
// and the search for the other segments of a split recording.

#include "camera/OrvicaMetadata.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

struct SourceInfo {
    int index = -1;     // position in the window's source list
    QString filePath;   // first file of the source
    QString outputDir;  // the first file's folder followed by "/Stitched"
    QString fileName;   // first file's name without folder
    QStringList files;  // every file in playing order; filled by the sequence reader
    std::string filePathLocal8Bit;
    std::vector<std::string> filesLocal8Bit;  // the list given to setFiles, same order
    int mediaType = 0;                        // 1 image, 2 video, 0 not opened
    int cameraMode = 0;                       // 0 not recognised, 1 360 recording, 2 3D 180 recording
    tarsin::OrvicaMetadata metadata;
    bool removed = false;   // the source has left the window's list
    double duration = 0.0;  // seconds, all files
    double fps = 29.97;     // frame rate of the first file
    int frameCount = 0;     // all files
    int width = 0;          // frame size of the first file, pixels
    int height = 0;

    // Fills the first file's path and 8-bit forms, the camera mode from the
    // file-name prefix, the output folder and the file name. `files` itself is
    // left alone. Callers pass a non-empty list.
    void setFiles(const QStringList& list);
    void setFile(const QString& path) { setFiles(QStringList{path}); }
    // A reader's source before it is opened again: no kind, no path, index
    // -1; the rest stays as it was until the next open fills it.
    void forgetFile()
    {
        mediaType = 0;
        filePath.clear();
        filePathLocal8Bit.clear();
        index = -1;
    }
};

// The file name as the platform's file-system calls take it (QFile::encodeName:
// UTF-8 on Linux), cut at the first zero byte. Despite the name, which every
// caller knows it by, no GB18030 bytes: those would name another file. Every path handed to the media,
// metadata and rig readers passes through here. The bytes kept by
// fileNameFromLocal8Bit come back out unchanged.
std::string toGb18030String(const QString& text);

// A file name from the file system's bytes. Linux names are bytes, and one
// written on another system need not be UTF-8: a byte that does not decode is
// kept as the lone surrogate U+DC80 + byte (never produced by valid UTF-8), so
// toGb18030String names the same file again. Valid UTF-8 reads as Qt reads it.
QString fileNameFromLocal8Bit(const QByteArray& bytes);

// `path` made absolute against the working folder and cleaned, as
// QFileInfo::absoluteFilePath makes it, but keeping the bytes that
// fileNameFromLocal8Bit kept (Qt's form of a relative or unclean path turns
// each of them into '?'). The file system is not asked whether it exists.
QString absoluteFileName(const QString& path);

// The folder that holds `path`, canonical when it exists, otherwise absolute
// and cleaned: never empty, so names built on it never land in "/".
QString sourceFolder(const QString& path);

bool is360FileName(const QString& fileName);       // "O360" or "TSVR" prefix
bool isStereo3DFileName(const QString& fileName);  // "TS3D" prefix

// Every segment of the split recording `path` belongs to, in playing order;
// always holds `path` itself.
QStringList findSplitRecordingFiles(const QString& path);
// Segment index of a name prefix_yyyyMMdd_hhmmss_NNNNNN.mp4, or -1.
int splitRecordingIndex(const QString& path);
// Date and time written in such a name (local time), or an invalid QDateTime.
QDateTime splitRecordingTime(const QString& path);
// The path of the segment with another index or another date and time.
QString splitRecordingNameForIndex(const QString& path, int index);
QString splitRecordingNameForTime(const QString& path, const QDateTime& time);

Q_DECLARE_METATYPE(SourceInfo)
