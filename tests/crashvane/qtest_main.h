#pragma once
// Runs a QtTest object inside a QApplication that was started with the
// command line OrvicaStudio passes to Crashvane; QtTest's own options (from
// the real command line) go to QTest::qExec.

#include <QApplication>
#include <QList>
#include <QTest>

#include <vector>

inline int execWithCommandLine(QObject& test, int argc, char** argv, QList<QByteArray> programArguments)
{
    programArguments.prepend(argv[0]);
    std::vector<char*> appArgv;
    for (QByteArray& a : programArguments)
        appArgv.push_back(a.data());
    int appArgc = static_cast<int>(appArgv.size());
    QApplication app(appArgc, appArgv.data());

    std::vector<char*> testArgv(argv, argv + argc);
    return QTest::qExec(&test, static_cast<int>(testArgv.size()), testArgv.data());
}
