// The stop box a Linux user sees when no parallel port can be opened at
// start-up, on a host machine over a fake kernel: one line for each device
// tried that says what went wrong and what to do.
#include "FakeKernel.h"
#include "HostMachine.h"
#include "MessageBox.h"
#include "Quorix.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The text and type of one box as handed to the presenter, kept so they can be checked after the
// application has ended.
struct StopBox {
    std::string strText;
    UINT nType;
};

// Runs the application on a host whose kernel arrange sets up; answers the
// exit status and the boxes shown.
int RunOnHost(const std::function<void(FakeKernel&)>& arrange, std::vector<StopBox>& boxes)
{
    auto pKernel = std::make_unique<FakeKernel>();
    // The kernel is set up before it moves into the machine; after the move pKernel is null and
    // must not be used.
    arrange(*pKernel);
    platform::HostMachine machine(std::move(pKernel));
    // The machine is installed before the application is made, so that start-up runs against the
    // fake kernel.
    platform::InstallMachine(&machine);
    QTemporaryDir profileDir;
    // Takes the place of the real box and answers IDOK at once, so the run does not wait for a
    // user. It holds boxes by reference and is therefore removed before this function returns.
    SetMessageBoxPresenter([&](QWidget*, const QString& strText, UINT nType) {
        boxes.push_back({strText.toStdString(), nType});
        return IDOK;
    });
    CQuorixApp app;
    // Set before Run, so that start-up uses a profile in the temporary directory.
    app.SetProfilePath(profileDir.filePath("quorix.ini"));
    const int nStatus = app.Run();
    // EXPECT lets the clean-up below run even on failure; ASSERT cannot be used in a function that
    // returns a value.
    EXPECT_EQ(app.m_pMainWnd, nullptr);
    SetMessageBoxPresenter({});
    // The machine is a local object, so it must be uninstalled before it is destroyed.
    platform::InstallMachine(nullptr);
    return nStatus;
}

}  // namespace

TEST(StartUpBoxTest, EachDeviceTriedSaysWhatToDo)
{
    struct Case {
        const char* pszSetUp;
        std::function<void(FakeKernel&)> arrange;
        const char* pszText;
    };
    // The expected text has a line for all three devices, including those the case did not add. In
    // the first case port 0 is known to the kernel but has no device node, so its advice differs
    // from that for ports 1 and 2, which were not added at all.
    const Case cases[] = {
        {"not present: ppdev not loaded", [](FakeKernel& k) { k.AddPort(0, 0x378).bNode = false; },
         "No such device\n\n"
         "No parallel port could be opened:\n"
         "/dev/parport0: not present, although the kernel has this port. Load the ppdev driver: sudo modprobe ppdev\n"
         "/dev/parport1: not present. Load the ppdev driver: sudo modprobe ppdev (if /dev/parport1 still does not "
         "appear, this PC has no such port)\n"
         "/dev/parport2: not present. Load the ppdev driver: sudo modprobe ppdev (if /dev/parport2 still does not "
         "appear, this PC has no such port)"},
        {"permission denied",
         [](FakeKernel& k) {
             // AddPort answers a reference to the new port, so the error its opening will give can
             // be set in place.
             k.AddPort(0, 0xd010).nOpenError = EACCES;
             k.AddPort(1, 0x378).nOpenError = EACCES;
         },
         "No such device\n\n"
         "No parallel port could be opened:\n"
         "/dev/parport0: permission denied. Join the group lp: sudo adduser $USER lp, then log out and in again\n"
         "/dev/parport1: permission denied. Join the group lp: sudo adduser $USER lp, then log out and in again\n"
         "/dev/parport2: not present. Load the ppdev driver: sudo modprobe ppdev (if /dev/parport2 still does not "
         "appear, this PC has no such port)"},
        {"busy: the printer driver is printing",
         [](FakeKernel& k) {
             k.AddPort(0, 0x378);
             k.AddPort(1, 0x278);
             k.LoadPrinterDriver();
             // A print job that does not end keeps the printer driver on port 0, so waiting cannot
             // free it and the box has to name lp as the holder.
             k.Print(0, FakeKernel::kNever);
             // The holder's name is what the message shows in brackets for port 1.
             k.m_ports[1].strHolder = "ppdev1";
         },
         "No such device\n\n"
         "No parallel port could be opened:\n"
         "/dev/parport0: busy, held by the printer driver lp; try again when it has finished printing\n"
         "/dev/parport1: busy, held by another program (ppdev1)\n"
         "/dev/parport2: not present. Load the ppdev driver: sudo modprobe ppdev (if /dev/parport2 still does not "
         "appear, this PC has no such port)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszSetUp);
        std::vector<StopBox> boxes;
        EXPECT_EQ(RunOnHost(c.arrange, boxes), 1) << "start-up fails";
        // Stops here if there is no box, since the next lines index the first one.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].strText, c.pszText);
        EXPECT_EQ(boxes[0].nType, MB_ICONSTOP);
        EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty()) << "no window";
    }
}
