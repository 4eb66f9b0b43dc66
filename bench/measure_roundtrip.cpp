// One dongle request through the link and the production serial layer, set
// against a bare write of the same 8 bytes and read of the 8-byte answer on
// the same pseudo-terminal.
#include "bench/cpupinning.h"
#include "bench/donglesimprocess.h"
#include "bench/measurements.h"
#include "bench/probemarker.h"
#include "bench/rawpty.h"
#include "bench/samples.h"
#include "sim/simusbhost.h"
#include "usbd/clock.h"
#include "usbd/donglerequestframe.h"
#include "usbd/requestcode.h"
#include "usbd/ttyserialdevice.h"
#include "usbd/usbd.h"

namespace {
// Compares the mean time of a dongle version request through Usbd with a raw write and read of the
// same frame on the simulator's pseudo-terminal. measureRoundTrip places the simulator on its
// pinned CPU, then alternates batches of the two sides. Each batch opens its port afresh and warms
// up before it is timed. The best batch of each side forms the ratio, held against a 1.5 ceiling,
// and the medians go into the note.
constexpr double RatioTarget = 1.5;
constexpr int WarmUpRequests = 50;
const char *const Name = "Request round trip (link vs bare pty)";

// Mean ns of one version request through Usbd; -1 when the dongle did not open.
double linkRoundTripNs(const QByteArray &port, int requests)
{
    // The port variable is set only while Usbd is constructed and is cleared straight after, so
    // later batches and code do not inherit it.
    qputenv(TtySerialDevice::PortEnvironmentVariable, port);
    SimUsbHost noUsbDongles(&Clock::real());
    Usbd usbd(&noUsbDongles, nullptr, nullptr);
    qunsetenv(TtySerialDevice::PortEnvironmentVariable);
    // Any dongle type other than DongleV3 counts as not opened and reports -1.
    if (usbd.usbDongleType != DongleV3)
        return -1;
    char reply[RequestReplySize] = {};
    // Warm-up replies go unchecked; only a negative result from a timed request fails the batch.
    for (int i = 0; i < WarmUpRequests; ++i)
        usbd.usbSimpleRequest(RequestCode::GetDongleVersion, reply, 1000);
    const qint64 start = monotonicNs();
    for (int i = 0; i < requests; ++i) {
        if (usbd.usbSimpleRequest(RequestCode::GetDongleVersion, reply, 1000) < 0)
            return -1;
    }
    // Mean per request: 300 requests in 6,000,000 ns give 20,000 ns.
    return double(monotonicNs() - start) / requests;
}

// Mean ns of the same exchange written and read directly; -1 on failure.
double bareRoundTripNs(const QByteArray &port, int requests)
{
    RawPty pty;
    if (!pty.open(port))
        return -1;
    const auto frame = DongleRequestFrame::encode(RequestCode::GetDongleVersion, 0, 0);
    quint8 answer[RequestReplySize] = {};
    for (int i = 0; i < WarmUpRequests; ++i)
        pty.exchange(frame.data(), answer);
    const qint64 start = monotonicNs();
    for (int i = 0; i < requests; ++i) {
        if (!pty.exchange(frame.data(), answer))
            return -1;
    }
    return double(monotonicNs() - start) / requests;
}

} // namespace

Figure measureRoundTrip(const BenchSettings &settings)
{
    const QString target = QStringLiteral("<= ") + fixed(RatioTarget, 1);
    const CpuPinning pinning(settings.pinCpus);
    DongleSimProcess sim(settings.dongleSim, pinning.dongleCpu());
    if (!sim.start())
        return Figure::error(Name, target, QStringLiteral("ravix-dongle-sim did not start"));

    // Quick mode runs 5 batches instead of 20, which is 1,500 rather than 6,000 timed requests per
    // side.
    const int batches = settings.quick ? 5 : 20;
    const int requests = 300;
    QList<double> linkNs, bareNs;
    // Alternating batches share the machine's moods fairly between both sides.
    for (int batch = 0; batch < batches; ++batch) {
        linkNs << linkRoundTripNs(sim.path(), requests);
        bareNs << bareRoundTripNs(sim.path(), requests);
        // A failure on either side in any batch ends the measurement with an error figure.
        if (linkNs.last() < 0 || bareNs.last() < 0)
            return Figure::error(Name, target, QStringLiteral("a request went unanswered"));
    }
    // A ratio of best means: 30 µs over 20 µs gives exactly 1.50, which still passes.
    const double ratio = best(linkNs) / best(bareNs);

    Figure figure;
    figure.name = Name;
    figure.measured = fixed(best(linkNs) / 1000, 1) + QStringLiteral(" us");
    figure.floor = fixed(best(bareNs) / 1000, 1) + QStringLiteral(" us");
    figure.ratio = fixed(ratio, 2);
    figure.target = target;
    figure.result = ratio <= RatioTarget ? Figure::Result::Pass : Figure::Result::Fail;
    figure.note = QStringLiteral("Request 16 (dongle version) through Usbd::usbSimpleRequest "
                                 "vs. write 8 + read 8 on the same pty; mean of the best of %1 "
                                 "alternating batches of %2 requests on each side (medians: "
                                 "%3 us vs. %4 us).")
                      .arg(batches)
                      .arg(requests)
                      .arg(fixed(median(linkNs) / 1000, 1))
                      .arg(fixed(median(bareNs) / 1000, 1));
    figure.note += QLatin1Char(' ') + pinning.description();
    return figure;
}
