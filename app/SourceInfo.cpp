#include "app/SourceInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The name up to its first dot, and the text after its last dot.
QString baseNameOf(const QString& path)
{
    return QFileInfo(path).fileName().section(QLatin1Char('.'), 0, 0);
}

QString suffixOf(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

QStringList nameParts(const QString& path)
{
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

std::string toGb18030String(const QString& text)
{
    const QByteArray bytes = QFile::encodeName(text);
    const int zero = bytes.indexOf('\0');
    return zero < 0 ? bytes.toStdString() : std::string(bytes.constData(), size_t(zero));
}

QString sourceFolder(const QString& path)
{
    const QString absolute = QFileInfo(path).absolutePath();
    const QString canonical = QDir(absolute).canonicalPath();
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
    cameraMode = is360FileName(fileName) ? 1 : isStereo3DFileName(fileName) ? 2 : 0;
    outputDir = sourceFolder(filePath) + QLatin1String("/Stitched");
}

int splitRecordingIndex(const QString& path)
{
    const QStringList parts = nameParts(path);
    if (parts.size() != 4)
        return -1;
    bool ok = false;
    const int index = parts[3].toInt(&ok, 10);
    return ok ? index : 0;
}

QDateTime splitRecordingTime(const QString& path)
{
    const QStringList parts = nameParts(path);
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
    parts.removeLast();
    const QString name = parts.join(QLatin1Char('_')) + QLatin1Char('_') +
                         QString::asprintf("%06d", index) + QLatin1Char('.') + suffixOf(path);
    return inFolderOf(path, name);
}

QString splitRecordingNameForTime(const QString& path, const QDateTime& time)
{
    const QStringList parts = nameParts(path);
    if (parts.size() != 4)
        return path;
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

    for (int i = index - 1; i >= 0; --i) {
        const QString name = splitRecordingNameForIndex(path, i);
        if (!isFile(name))
            break;
        list.prepend(name);
    }
    for (int i = index + 1; i <= 999999; ++i) {
        const QString name = splitRecordingNameForIndex(path, i);
        if (!isFile(name))
            break;
        list.append(name);
    }
    if (list.size() > 1)
        return list;

    const QDateTime base = splitRecordingTime(path);
    if (!base.isValid())
        return list;
    // The camera starts a new file every 8 minutes; older firmware every minute.
    for (const qint64 step : {480, 60}) {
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
