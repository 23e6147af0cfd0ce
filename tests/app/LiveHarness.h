#pragma once
// What the live tests share: a private local-data folder per test process
// (the live refined.xml goes there), the live reader service on a thread of
// its own as the live window runs it, and the threads the services start,
// found by name.

#include "app/SourceReaderLive.h"
#include "ReaderHarness.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QThread>

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>

namespace app_test {

// The program's local data folder, private to this process and removed at the end.
class PrivateDataFolder {
public:
    PrivateDataFolder()
    {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setApplicationName(QStringLiteral("orvica_live_test_%1").arg(getpid()));
        m_path = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
        QDir(m_path).removeRecursively();
    }
    ~PrivateDataFolder() { QDir(m_path).removeRecursively(); }
    const QString& path() const { return m_path; }

private:
    QString m_path;
};

// The reader service on a thread of its own; the rig manager does not wait
// for the camera to settle. Deleted once its thread has ended.
class ReaderService {
public:
    ReaderService() : service(new SourceReaderLive)
    {
        service->setRigWaitFunction([](int) {});
        thread.setObjectName("SourceReaderLive");
        service->moveToThread(&thread);
        thread.start();
    }
    ~ReaderService()
    {
        thread.quit();
        thread.wait();
        delete service;
    }

    // Runs `call` on the service's thread, after what is queued there.
    template <typename Call>
    void post(Call call)
    {
        QMetaObject::invokeMethod(service, std::move(call), Qt::QueuedConnection);
    }

    SourceReaderLive* service;
    QThread thread;
};

// How many threads of each name this process runs (names as the kernel
// keeps them, 15 characters at most).
inline std::map<std::string, int> threadNames()
{
    std::map<std::string, int> names;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return names;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        ++names[name];
    }
    closedir(tasks);
    return names;
}

inline int threadsNamed(const std::string& name)
{
    const auto names = threadNames();
    const auto found = names.find(name.substr(0, 15));
    return found == names.end() ? 0 : found->second;
}

}  // namespace app_test
