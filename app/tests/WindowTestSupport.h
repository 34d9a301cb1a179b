// What the window tests share: a platform that records the message boxes,
// a fresh settings folder per test, and a few file helpers.
#pragma once

#include "Unit1Ado.h"
#include "framework/qvrComponent.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace qvr::test {

// Records what the components would have shown and lets a test act while
// a long operation processes pending events.
class TRecordingPlatform : public IPlatform {
public:
    void ShowMessage(const std::string& Text) override { Messages << QString::fromStdString(Text); }
    void ProcessMessages() override
    {
        ++Processed;
        if (OnProcess)
            OnProcess();
    }
    QStringList Messages;
    int Processed = 0;
    std::function<void()> OnProcess;
};

// Per test: a temporary folder with the settings file name, and the
// recording platform in place while a window made by NewForm lives.
class TWindowTestBase {
protected:
    void StartTest()
    {
        FDir = std::make_unique<QTemporaryDir>();
        FIni = FDir->filePath("QuarvexDemo.Ini");
        FPlatform = TRecordingPlatform();
    }
    void EndTest()
    {
        SetPlatform(nullptr);
        FDir.reset();
    }
    template <class TForm>
    std::unique_ptr<TForm> NewFormOf()
    {
        auto f = std::make_unique<TForm>(FIni);
        SetPlatform(&FPlatform);
        f->show();
        if (!QTest::qWaitForWindowExposed(f.get()))
            qWarning("window not exposed");
        return f;
    }

    std::unique_ptr<QTemporaryDir> FDir;
    QString FIni;
    TRecordingPlatform FPlatform;
};

inline QStringList LogLines(const TForm1& F) { return F.MemoLog->toPlainText().split('\n'); }

inline void WriteFile(const QString& Name, const std::string& Text)
{
    std::ofstream out(Name.toStdString(), std::ios::binary);
    out << Text;
}

inline QString DataFile(const char* Name) { return QDir(QVR_APP_TEST_DATA).filePath(Name); }

inline std::string ReadFile(const QString& Name)
{
    std::ifstream in(Name.toStdString(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace qvr::test
