/*
 * Turns file paths into the forms a source needs, and finds the files of a recording the camera
 * split. Names read from the file system as bytes are decoded as UTF-8. Each byte that is not part
 * of a well-formed sequence is kept as U+DC80 plus the byte, so toGb18030String can write those
 * bytes back as they were. setFiles fills a SourceInfo from the first path of a list: byte strings
 * for every path, the file name, a camera mode from the name's prefix, and an output folder.
 * findSplitRecordingFiles starts from one file with a four-part underscore name and looks for its
 * neighbours, first by the index in the last part, then by the date and time in the middle parts.
 */
#include "app/SourceInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

// The name up to its first dot, and the text after its last dot.
QString baseNameOf(const QString& path)
{
    // The text before the first dot, so "a.b.mov" gives "a".
    return QFileInfo(path).fileName().section(QLatin1Char('.'), 0, 0);
}

QString suffixOf(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // A name with no dot has no suffix; the suffix keeps its case, so "clip.MOV" gives "MOV".
    return dot < 0 ? QString() : name.mid(dot + 1);
}

QStringList nameParts(const QString& path)
{
    // KeepEmptyParts keeps a double underscore as an empty part, so such a name has an extra part
    // and fails the four-part tests.
    return baseNameOf(path).split(QLatin1Char('_'), Qt::KeepEmptyParts);
}

QString inFolderOf(const QString& path, const QString& name)
{
    return QFileInfo(path).dir().filePath(name);
}

bool isFile(const QString& path)
{
    return QFileInfo(path).isFile();
}

}  // namespace

namespace {

// The kept bytes of a name that is not UTF-8: U+DC80 + byte.
constexpr ushort kKeptByte = 0xDC00;

bool isKeptByte(QChar c)
{
    // Only U+DC80..U+DCFF count; bytes below 0x80 are always well-formed and are never kept.
    return c.unicode() >= kKeptByte + 0x80 && c.unicode() <= kKeptByte + 0xFF;
}

// Length of the well-formed UTF-8 sequence at p (RFC 3629: no overlong form,
// no surrogate, nothing past U+10FFFF), 0 when there is none.
int utf8SequenceLength(const unsigned char* p, const unsigned char* end)
{
    const unsigned char b = p[0];
    if (b < 0x80)
        return 1;
    int n = 0;
    // lo and hi narrow the second byte for lead bytes that could start an overlong form, a
    // surrogate or a value past U+10FFFF; after 0xE0, for example, the second byte must be at
    // least 0xA0.
    unsigned char lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        if (b == 0xE0)
            lo = 0xA0;
        else if (b == 0xED)
            hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        if (b == 0xF0)
            lo = 0x90;
        else if (b == 0xF4)
            hi = 0x8F;
    } else {
        // Continuation bytes, 0xC0, 0xC1 and 0xF5 and above never start a sequence.
        return 0;
    }
    // A sequence cut short by the end of the array is malformed, so its bytes are kept one at a
    // time.
    if (end - p < n || p[1] < lo || p[1] > hi)
        return 0;
    for (int i = 2; i < n; ++i) {
        if (p[i] < 0x80 || p[i] > 0xBF)
            return 0;
    }
    return n;
}

}  // namespace

QString fileNameFromLocal8Bit(const QByteArray& bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto* end = p + bytes.size();
    QString name;
    name.reserve(bytes.size());
    const unsigned char* run = p;  // start of the well-formed bytes not yet decoded
    while (p < end) {
        const int n = utf8SequenceLength(p, end);
        if (n > 0) {
            p += n;
            continue;
        }
        // Decodes the well-formed run before the bad byte, then keeps that byte; "a\xFFb" gives
        // "a", U+DCFF, "b".
        name += QString::fromUtf8(reinterpret_cast<const char*>(run), int(p - run));
        name += QChar(ushort(kKeptByte + *p));
        run = ++p;
    }
    name += QString::fromUtf8(reinterpret_cast<const char*>(run), int(p - run));
    return name;
}

std::string toGb18030String(const QString& text)
{
    QByteArray bytes;
    if (std::none_of(text.begin(), text.end(), isKeptByte)) {
        bytes = QFile::encodeName(text);
    } else {
        // Runs of ordinary characters as UTF-8, each kept byte as itself. A
        // kept byte is a lone low surrogate: it never ends a surrogate pair.
        int run = 0;
        // The loop runs to i == size so that the last run of ordinary characters is written out
        // too.
        for (int i = 0; i <= text.size(); ++i) {
            const bool kept = i < text.size() && isKeptByte(text.at(i)) && !(i > 0 && text.at(i - 1).isHighSurrogate());
            if (i < text.size() && !kept)
                continue;
            bytes += text.mid(run, i - run).toUtf8();
            if (kept)
                bytes += char(text.at(i).unicode() - kKeptByte);
            run = i + 1;
        }
    }
    // The result stops at the first NUL byte.
    const int zero = bytes.indexOf('\0');
    return zero < 0 ? bytes.toStdString() : std::string(bytes.constData(), size_t(zero));
}

QString absoluteFileName(const QString& path)
{
    if (QDir::isAbsolutePath(path))
        return QDir::cleanPath(path);
    std::error_code noFolder;
    // On failure this form of current_path returns an empty path instead of throwing, so the
    // relative path is joined to "/".
    const std::string here = std::filesystem::current_path(noFolder).string();
    return QDir::cleanPath(fileNameFromLocal8Bit(QByteArray::fromStdString(here)) + QLatin1Char('/') + path);
}

QString sourceFolder(const QString& path)
{
    const QString absolute = QFileInfo(path).absolutePath();
    const QString canonical = QDir(absolute).canonicalPath();
    // canonicalPath is empty when the folder does not exist; the cleaned absolute path stands in
    // then.
    return canonical.isEmpty() ? QDir::cleanPath(absolute) : canonical;
}

bool is360FileName(const QString& fileName)
{
    return fileName.size() >= 4 &&
           (fileName.startsWith(QLatin1String("O360")) || fileName.startsWith(QLatin1String("TSVR")));
}

bool isStereo3DFileName(const QString& fileName)
{
    return fileName.size() >= 4 && fileName.startsWith(QLatin1String("TS3D"));
}

void SourceInfo::setFiles(const QStringList& list)
{
    if (list.isEmpty())
        return;
    filePath = list.first();
    filePathLocal8Bit = toGb18030String(filePath);
    filesLocal8Bit.resize(size_t(list.size()));
    for (int i = 0; i < list.size(); ++i)
        filesLocal8Bit[size_t(i)] = toGb18030String(list[i]);
    fileName = QFileInfo(filePath).fileName();
    // The mode comes from the name's first four characters: 1 for O360 or TSVR, 2 for TS3D,
    // otherwise 0.
    cameraMode = is360FileName(fileName) ? 1 : isStereo3DFileName(fileName) ? 2 : 0;
    outputDir = sourceFolder(filePath) + QLatin1String("/Stitched");
}

int splitRecordingIndex(const QString& path)
{
    const QStringList parts = nameParts(path);
    // -1 marks a name without four parts; a fourth part that is not a number gives 0, which still
    // starts a search.
    if (parts.size() != 4)
        return -1;
    bool ok = false;
    const int index = parts[3].toInt(&ok, 10);
    return ok ? index : 0;
}

QDateTime splitRecordingTime(const QString& path)
{
    const QStringList parts = nameParts(path);
    // The second part is read as yyyyMMdd and the third as hhmmss; out-of-range digits give an
    // invalid QDateTime, which the finder rejects.
    if (parts.size() != 4 || parts[1].size() != 8 || parts[2].size() != 6)
        return QDateTime();
    const QString& d = parts[1];
    const QString& t = parts[2];
    const QDate date(d.mid(0, 4).toInt(), d.mid(4, 2).toInt(), d.mid(6, 2).toInt());
    const QTime time(t.mid(0, 2).toInt(), t.mid(2, 2).toInt(), t.mid(4, 2).toInt(), 0);
    return QDateTime(date, time, Qt::LocalTime);
}

QString splitRecordingNameForIndex(const QString& path, int index)
{
    QStringList parts = nameParts(path);
    // Callers reach this only after splitRecordingIndex found four parts. The index part is
    // replaced by a six-digit one, so "A_B_C_7.mov" with index 8 gives "A_B_C_000008.mov" in the
    // same folder.
    parts.removeLast();
    const QString name = parts.join(QLatin1Char('_')) + QLatin1Char('_') + QString::asprintf("%06d", index) +
                         QLatin1Char('.') + suffixOf(path);
    return inFolderOf(path, name);
}

QString splitRecordingNameForTime(const QString& path, const QDateTime& time)
{
    const QStringList parts = nameParts(path);
    if (parts.size() != 4)
        return path;
    // The first part and the index part are kept; only the date and the time change.
    const QString name = parts[0] + QLatin1Char('_') + time.date().toString(QStringLiteral("yyyyMMdd")) +
                         QLatin1Char('_') + time.time().toString(QStringLiteral("hhmmss")) + QLatin1Char('_') +
                         parts[3] + QLatin1Char('.') + suffixOf(path);
    return inFolderOf(path, name);
}

QStringList findSplitRecordingFiles(const QString& path)
{
    QStringList list{path};
    const QString suffix = suffixOf(path).toLower();
    if (suffix != QLatin1String("mov") && suffix != QLatin1String("mp4"))
        return list;
    const int index = splitRecordingIndex(path);
    if (index == -1)
        return list;

    // Walks back from the index and stops at the first missing number. Prepending keeps the list
    // in file order.
    for (int i = index - 1; i >= 0; --i) {
        const QString name = splitRecordingNameForIndex(path, i);
        if (!isFile(name))
            break;
        list.prepend(name);
    }
    // 999999 is the largest index that six digits can hold.
    for (int i = index + 1; i <= 999999; ++i) {
        const QString name = splitRecordingNameForIndex(path, i);
        if (!isFile(name))
            break;
        list.append(name);
    }
    // Neighbours found by index settle the list, and the time-based search is not tried.
    if (list.size() > 1)
        return list;

    const QDateTime base = splitRecordingTime(path);
    if (!base.isValid())
        return list;
    // The camera starts a new file every 8 minutes; older firmware every minute.
    for (const qint64 step : {480, 60}) {
        // Each step walks outward until a name is missing. The second step is tried only when the
        // first found no neighbour.
        for (QDateTime t = base.addSecs(-step);; t = t.addSecs(-step)) {
            const QString name = splitRecordingNameForTime(path, t);
            if (!isFile(name))
                break;
            list.prepend(name);
        }
        for (QDateTime t = base.addSecs(step);; t = t.addSecs(step)) {
            const QString name = splitRecordingNameForTime(path, t);
            if (!isFile(name))
                break;
            list.append(name);
        }
        if (list.size() > 1)
            return list;
    }
    return list;
}
