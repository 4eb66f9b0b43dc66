/*
 * Checks that a connected window tracks unstored edits to a simulated unit and guards them. Each
 * case connects and loads through the bench, edits widgets, then clicks an action and reads back
 * the title, the status lines, the recorded prompt questions and what the unit stored. The
 * prompt's answers are queued before the click that raises the question, so setup order matters.
 * The data functions build one row per action and answer, or one per way the unit can go away.
 */
#include "support/windowbench.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

// Edits the unit has not stored yet: marked in the title and the status box,
// and never dropped without Store / Discard / Cancel.
class TestWindowEdits : public QObject
{
    Q_OBJECT

private slots:
    void editsAreMarkedUntilStored();
    void askedBeforeDropping_data();
    void askedBeforeDropping();
    void nothingAskedWithoutEdits();
    void editTakenBackIsNoEdit();
    void goneUnitsEditsAreSaidLost_data();
    void goneUnitsEditsAreSaidLost();
};

namespace {
const QString Title = QStringLiteral("Ravix Configurator");
const QString NewLabel = QStringLiteral("Stage Right");

// The values are passed as ints through the test data and follow the order of the question's
// buttons checked in askedBeforeDropping.
enum Answer { Store, Discard, Cancel };

// Only the first NewLabel.size() bytes are compared, so whatever the stored label holds after that
// is ignored.
QByteArray storedLabel(WindowBench &bench)
{
    return bench.unit().storedSettings().label.left(NewLabel.size());
}
} // namespace

void TestWindowEdits::editsAreMarkedUntilStored()
{
    WindowBench bench;
    QVERIFY(bench.connectAndLoad());
    QCOMPARE(bench.window->windowTitle(), Title);
    QVERIFY(!bench.window->hasUnstoredEdits());

    bench.lineEdit("deviceLabel")->setText(NewLabel);
    bench.combo("adaptiveHopping")->setCurrentIndex(0);
    QVERIFY(bench.window->hasUnstoredEdits());
    QCOMPARE(bench.window->windowTitle(), Title + " *");
    QCOMPARE(bench.statusLines().filter("Edits not stored yet").size(), 1);

    bench.button("storeAndDisconnect")->click();
    QCOMPARE(bench.window->windowTitle(), Title);
    QVERIFY(bench.prompt.questions().isEmpty());
    QCOMPARE(storedLabel(bench), NewLabel.toLatin1());
}

void TestWindowEdits::askedBeforeDropping_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("answer");
    // Four actions times three answers give twelve rows, named like "quit, cancel".
    for (const char *action : { "disconnect", "quit", "unit update", "dongle update" })
        for (int answer : { Store, Discard, Cancel })
            QTest::addRow("%s, %s", action,
                answer == Store         ? "store"
                    : answer == Discard ? "discard"
                                        : "cancel")
                << QString::fromLatin1(action) << answer;
}

void TestWindowEdits::askedBeforeDropping()
{
    QFETCH(QString, action);
    QFETCH(int, answer);
    WindowBench bench;
    QVERIFY(bench.connectAndLoad());
    bench.window->show();
    bench.lineEdit("deviceLabel")->setText(NewLabel);
    // Both update files point under /nonexistent, so no real update can run; the dongle branch
    // swaps in a real file later.
    bench.lineEdit("dongleHexFile")->setText(QStringLiteral("/nonexistent/ravix_dongle_3.hex"));
    bench.lineEdit("updaterFile")->setText(QStringLiteral("/nonexistent/unit.rfp"));
    // Queued before any click, so the first question raised by the action gets this answer.
    bench.prompt.answerQuestion(answer);

    bool actionWentOn = false;
    if (action == "disconnect") {
        bench.button("connect")->click();
        actionWentOn = bench.statusContains("Disconnecting...");
    } else if (action == "quit") {
        // Quitting is detected by the window no longer being visible, which is why the window is
        // shown above.
        bench.button("pushButton")->click();
        actionWentOn = !bench.window->isVisible();
    } else if (action == "unit update") {
        // Start is disabled for the missing package; its slot asks first all
        // the same, and finds the package missing once the update goes on.
        QVERIFY(QMetaObject::invokeMethod(bench.window.get(), "on_updaterStart_clicked"));
        // A shown message is taken as proof that the slot got past the question and reached the
        // missing package.
        actionWentOn = !bench.prompt.messages().isEmpty();
    } else {
        // Checked file and avrdude come first; the question when both are fine.
        bench.window->setWorkingDirectory(QStringLiteral("/nonexistent/"));
        // The hex file holds one data record and an end record, and a shell script named avrdude
        // that exits 0 sits in a bin directory set as the whole PATH, so both checks pass and the
        // question is reached.
        QTemporaryDir dir;
        const QString hex = dir.filePath("ravix_dongle_3.hex");
        QFile file(hex);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(":0100000000FF\n:00000001FF\n");
        file.close();
        bench.lineEdit("dongleHexFile")->setText(hex);
        const QByteArray savedPath = qgetenv("PATH");
        QVERIFY(QDir(dir.path()).mkdir("bin"));
        QFile tool(dir.filePath("bin/avrdude"));
        QVERIFY(tool.open(QIODevice::WriteOnly));
        tool.write("#!/bin/sh\nexit 0\n");
        tool.close();
        QVERIFY(tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("PATH", dir.filePath("bin").toLocal8Bit());
        bench.button("startDongleBootloader")->click(); // the confirmation is cancelled
        // PATH is put back right after the click, which has already run its checks by then.
        qputenv("PATH", savedPath);
        // A second question, the update confirmation, appears only when the first answer let the
        // action go on.
        actionWentOn = bench.prompt.questions().size() == 2;
    }

    QCOMPARE(bench.prompt.questions().size() >= 1, true);
    const RecordingPrompt::Question question = bench.prompt.questions().first();
    QCOMPARE(question.buttons, QStringList({ "Store", "Discard", "Cancel" }));
    // Cancel must stop the action and keep the edit; Store must also write the label; Discard
    // drops the edit without storing.
    QCOMPARE(actionWentOn, answer != Cancel);
    QCOMPARE(storedLabel(bench) == NewLabel.toLatin1(), answer == Store);
    QCOMPARE(bench.window->hasUnstoredEdits(), answer == Cancel);
}

void TestWindowEdits::nothingAskedWithoutEdits()
{
    WindowBench bench;
    QVERIFY(bench.connectAndLoad());
    bench.window->show();
    bench.button("connect")->click();
    QVERIFY(bench.statusContains("Disconnecting..."));
    bench.button("pushButton")->click();
    QVERIFY(!bench.window->isVisible());
    QVERIFY(bench.prompt.questions().isEmpty());
}

// An edit typed or chosen back to the value the unit holds, or a profile
// that sets what it already has, writes nothing new: no mark, no question.
void TestWindowEdits::editTakenBackIsNoEdit()
{
    WindowBench bench;
    QVERIFY(bench.connectAndLoad());
    QLineEdit *label = bench.lineEdit("deviceLabel");
    QComboBox *hopping = bench.combo("adaptiveHopping");
    const QString loadedLabel = label->text();
    const int loadedHopping = hopping->currentIndex();

    label->setText(NewLabel);
    // Flips between index 0 and 1, so the hopping value always differs from the loaded one.
    hopping->setCurrentIndex(1 - loadedHopping);
    QCOMPARE(bench.window->windowTitle(), Title + " *");
    label->setText(loadedLabel);
    QVERIFY(bench.window->hasUnstoredEdits()); // the hopping edit stands
    hopping->setCurrentIndex(loadedHopping);
    QVERIFY(!bench.window->hasUnstoredEdits());
    QCOMPARE(bench.window->windowTitle(), Title);

    // A profile saved from the unit as it is changes nothing when applied.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("same.json"));
    // Each click opens a file dialog, so the same path is queued once for the save and once for
    // the apply.
    bench.prompt.answerFileDialog(file);
    bench.button("saveProfile")->click();
    bench.prompt.answerFileDialog(file);
    bench.button("applyProfile")->click();
    QVERIFY(!bench.window->hasUnstoredEdits());

    bench.button("connect")->click();
    QVERIFY(bench.prompt.questions().isEmpty());
    // No question on disconnect and no store show that nothing counted as an edit.
    QCOMPARE(bench.unit().storeCount(), 0);
}

void TestWindowEdits::goneUnitsEditsAreSaidLost_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("edited");
    // Three ways with edits plus one without give four rows; only edited rows expect the loss
    // message.
    for (const char *how : { "uncabled", "dongle unplugged", "switched off during the store" })
        QTest::addRow("%s", how) << QString::fromLatin1(how) << true;
    QTest::addRow("uncabled, no edits") << QStringLiteral("uncabled") << false;
}

// A unit that goes away takes its unstored edits with it: the status box says
// which, and nothing of the unit stays on show.
void TestWindowEdits::goneUnitsEditsAreSaidLost()
{
    QFETCH(QString, how);
    QFETCH(bool, edited);
    WindowBench bench;
    QVERIFY(bench.connectAndLoad());
    if (edited) {
        bench.lineEdit("deviceLabel")->setText(NewLabel);
        QComboBox *power = bench.combo("outputPower24");
        // Picks 2 when the current index is 1 and 1 otherwise, so the power always changes.
        power->setCurrentIndex(power->currentIndex() == 1 ? 2 : 1);
        QVERIFY(bench.window->hasUnstoredEdits());
    }

    if (how == QLatin1String("uncabled")) {
        bench.unit().setCabled(false);
    } else if (how == QLatin1String("dongle unplugged")) {
        bench.dongle().unplug();
    } else {
        // The unit stops after one more packet, so the store click never reaches a completed
        // store, as the count of 0 confirms.
        bench.unit().powerOffAfterPackets(1);
        bench.button("storeAndDisconnect")->click();
        QCOMPARE(bench.unit().storeCount(), 0);
    }
    // The message names exactly the two edits made above, the label and the 2.4GHz power.
    const QString lost = QStringLiteral(
        "The unit went away before its edits were stored. Lost: Device Label, 2.4GHz mask and "
        "power.");
    // Waits until the window both reports the unit disconnected and has emptied the label field.
    QVERIFY(bench.advanceUntil([&] {
        return bench.text("statusRavix") == QLatin1String("Ravix: Disconnected")
            && bench.lineEdit("deviceLabel")->text().isEmpty();
    }));
    QVERIFY2(bench.statusLines().contains(lost) == edited,
        qPrintable(bench.statusLines().join(QLatin1Char('|'))));
    QVERIFY(!bench.window->hasUnstoredEdits());
    QCOMPARE(bench.window->windowTitle(), Title);
    // Index -1 means the combo was cleared, not left on the unit's last value.
    QCOMPARE(bench.combo("outputPower24")->currentIndex(), -1);
    for (const char *value : { "trxSerial", "trxModel", "uptime", "addonVersion" })
        QCOMPARE(bench.text(value), QStringLiteral("-"));
    QVERIFY(bench.prompt.questions().isEmpty());
}

QTEST_MAIN(TestWindowEdits)
#include "tst_window_edits.moc"
