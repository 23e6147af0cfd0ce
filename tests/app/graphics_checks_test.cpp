// The graphics checks judge the context the driver really creates: Mesa is
// told to offer older or core-only OpenGL (MESA_GL_VERSION_OVERRIDE) and the
// probe program, started under each, reports what the checks saw.

#include "ShapeEngine/Engine.h"
#include "app/GraphicsChecks.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

struct Driver {
    const char* name;
    const char* override;  // MESA_GL_VERSION_OVERRIDE, null: the driver's own
    bool display;          // an X server (the suite's Xvfb)
    const char* expected;  // the probe's line
};

TEST(GraphicsChecks, JudgeTheContextTheDriverCreates)
{
    const Driver drivers[] = {
        {"Mesa as it is", nullptr, true, "created 1 version 4.5 profile compatibility opengl 1 gpu 1"},
        {"OpenGL 2.1 only", "2.1", true, "created 1 version 2.1 profile none opengl 0 gpu 1"},
        {"OpenGL 3.1 only", "3.1", true, "created 1 version 3.1 profile none opengl 0 gpu 1"},
        {"OpenGL 3.2 with profiles", "3.2", true, "created 1 version 3.2 profile compatibility opengl 0 gpu 1"},
        {"OpenGL 3.3 just enough", "3.3", true, "created 1 version 3.3 profile compatibility opengl 1 gpu 1"},
        {"core profile only", "4.5FC", true, "created 1 version 4.5 profile core opengl 0 gpu 1"},
        {"no X server", nullptr, false, "created 0 version 0.0 profile none opengl 0 gpu 1"},
    };
    for (const Driver& d : drivers) {
        SCOPED_TRACE(d.name);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("MESA_GL_VERSION_OVERRIDE"));
        if (d.override)
            env.insert(QStringLiteral("MESA_GL_VERSION_OVERRIDE"), QLatin1String(d.override));
        if (d.display) {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        } else {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            env.remove(QStringLiteral("DISPLAY"));
        }
        QProcess probe;
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral(GRAPHICS_CHECK_PROBE), QStringList());
        ASSERT_TRUE(probe.waitForFinished(120000));
        const QString log = QString::fromLocal8Bit(probe.readAllStandardError());
        ASSERT_EQ(probe.exitCode(), 0) << log.toStdString();
        const QStringList lines = QString::fromLocal8Bit(probe.readAllStandardOutput()).split(QLatin1Char('\n'));
        EXPECT_TRUE(lines.contains(QLatin1String(d.expected))) << lines.join(QLatin1Char('|')).toStdString();
        // The log names the version the driver gave, not the one asked for.
        if (d.override) {
            const QString version = QLatin1String(d.override).left(3);
            const QString line = QStringLiteral("---------- OpenGL Version:") + version + QStringLiteral("-----------");
            EXPECT_TRUE(log.contains(line)) << log.toStdString();
        }
    }
}

// The editor's GL views keep drawing after a check: the probe leaves the
// context that was current as it found it.
TEST(GraphicsChecks, ProbeLeavesTheCurrentContextCurrent)
{
    QOpenGLContext context;
    context.setFormat(engineSurfaceFormat());
    ASSERT_TRUE(context.create());
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    ASSERT_TRUE(context.makeCurrent(&surface));
    EXPECT_TRUE(probeOpenGL().meetsRenderNeeds());
    EXPECT_EQ(QOpenGLContext::currentContext(), &context);
    EXPECT_EQ(context.surface(), &surface);
    context.doneCurrent();

    EXPECT_TRUE(probeOpenGL().created);
    EXPECT_EQ(QOpenGLContext::currentContext(), nullptr);
}

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    qputenv("QT_QPA_PLATFORM", "xcb");
    QSurfaceFormat::setDefaultFormat(engineSurfaceFormat());
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
