// End-to-end suite: the real window and the command line against the fake web on port 80 for the real host names,
// in a private network namespace (see run-e2e.sh); also servers that misbehave, disks that fill up or refuse writes
// (as root it can mount small file systems over the per-user folders), and Stop or close at random moments.
#include "app/mainwindow.h"
#include "leech/leechlist.h"
#include "qtlib/web/websocket.h"
#include "settings/config.h"
#include "settings/userfolders.h"
#include "tests/e2e/fakeweb.h"
#include "tests/support/literalscan.h"
#include "tests/support/testkit.h"
#include "util/externalhosts.h"
#include "util/formatting.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// How long one run of the program may take. Under ThreadSanitizer the harvest of every kind of source, with its two
// pages cut at 64 MB to reduce and scan, takes about 100 s.
#ifdef __SANITIZE_THREAD__
constexpr int programLimitMs = 240000;
#else
constexpr int programLimitMs = 90000;
#endif

// The fake web this suite serves on port 80.
FakeWeb* web = nullptr;

// What the web sends for the URL; nothing from the dead host, which the hosts file maps to an address where
// nothing listens.
QByteArray replyOf(const QString& url)
{
    return QUrl(url).host() == "www.deadproxies.com"_L1 ? QByteArray() : web->replyTo(QUrl(url));
}

// The page of a fake web's reply, its head left out: what the command line counts and stores.
qint64 pageSize(const QString& url)
{
    const QByteArray reply = replyOf(url);
    const qsizetype head = reply.indexOf("\r\n\r\n");
    return head < 0 ? 0 : reply.size() - head - 4;
}

// The lines a harvest of these pages writes with the default template, in page order: the plain page scan
// over what a fetcher stores of each reply.
QStringList scannedLines(const QStringList& urls)
{
    QStringList lines;
    for (const QString& url : urls) {
        QByteArray reply = replyOf(url);
        // The marked site is known by its name as written, case and all.
        if (url.section(u'/', 2, 2).contains(ExternalHosts::rewriteSiteMarker))
            reply.replace("&host=", "\r\n").replace("&port=", ":").replace("&isSocks", "\r\n");
        lines += LiteralScan::scanPage(QString::fromLatin1(LiteralScan::reduceLikeFetcher(reply)));
    }
    return lines;
}

// What a harvest of proxyfeed.com's index page with links followed one level writes, in any order.
const QStringList crawledLines = {"10.0.0.99:9999",   "172.16.5.5:8080",  "172.16.5.6:3128",
                                  "192.0.2.44:8000",  "192.0.2.45:8888",  "198.51.100.23:80",
                                  "203.0.113.7:3128", "66.24.3.180:8080", "66.24.3.180:8080"};

// The whole reply a secure site sends for the URL, as curl counts it: the head as it came, then the body.
// The page a site of nginx's serves as curl gives it, decoded: what the command line counts. The window (and
// --classic) count the whole HTTP/1.0 reply, head and all.
qint64 replySize(const QString& url, bool insecure = false, bool classic = false)
{
    const QString command = u"curl -s %1 %2 '%3' | wc -c"_s.arg(
        classic ? u"-i --http1.0 -H 'Connection: close'"_s : u"--compressed"_s, insecure ? u"-k"_s : QString(), url);
    FILE* pipe = ::popen(qPrintable(command), "r");
    char text[32] = {};
    const bool read = pipe && std::fgets(text, sizeof text, pipe);
    if (pipe)
        ::pclose(pipe);
    return read ? QByteArray(text).trimmed().toLongLong() : -1;
}

// What a harvest keeps of the endless page: its lines, read up to the size limit. The page is the same lines
// over and over, and a proxy's every copy goes once it is written, so one round and the cut round give the same.
// The limit cuts a proxy in two; its first half is no proxy of the page's, and goes.
QStringList endlessLines()
{
    QByteArray round;
    for (const QString& proxy : manyProxies(700000, 1000))
        round += proxy.toLatin1() + "\n";
    const QByteArray& head = FakeWeb::endlessHead;
    const qsizetype cut = (TXL::QtLib::Web::CWebSocket::replyLimit - head.size()) % round.size();
    QByteArray page = head + round + round.left(cut);
    if (!page.endsWith(":41"))
        qFatal("the endless page is no longer cut in a port");
    page.chop(QByteArrayView(page).sliced(page.lastIndexOf('\n') + 1).size());
    return LiteralScan::scanPage(QString::fromLatin1(LiteralScan::reduceLikeFetcher(page)));
}

// The lines a command-line harvest writes of these: each proxy once, where it first stands.
QStringList eachOnce(const QStringList& lines)
{
    QStringList once;
    for (const QString& line : lines)
        if (!once.contains(line))
            once << line;
    return once;
}

QStringList outputFiles()
{
    return QDir(UserFolders::outputFolder()).entryList(QDir::Files, QDir::Name);
}

// The lines of an output file, named or by its path; a last line without its CR LF shows as such.
QStringList linesOf(const QString& file)
{
    QStringList lines =
        QString::fromLatin1(readFile(QDir(UserFolders::outputFolder()).filePath(file))).split(u"\r\n"_s);
    if (!lines.last().isEmpty())
        lines.last() = u"<cut line>"_s;
    else
        lines.removeLast();
    return lines;
}

// Every file of the output folder is a complete list under its final name, holding the lines it counts.
void checkOutputFiles()
{
    // The count may have more than the five digits the Proxy Lists tab recognises.
    const QRegularExpression finalName(
        QRegularExpression::anchoredPattern(u"([0-9]+)-[0-9]{4}-[0-9]{2}-[0-9]{2}-[0-9]{10}-[0-9]{10}\\.txt"_s));
    const QStringList files = QDir(UserFolders::outputFolder()).entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : files) {
        const QRegularExpressionMatch match = finalName.match(name);
        QVERIFY2(match.hasMatch(), qPrintable("not a final name: " + name));
        const QStringList lines = linesOf(name);
        QVERIFY2(!lines.contains(u"<cut line>"_s), qPrintable(name));
        QCOMPARE(lines.size(), match.captured(1).toInt());
    }
}

// Through the shell, not QProcess: that starts its child with clone(CLONE_VM | CLONE_VFORK), and the child, running
// on this process's memory, puts ThreadSanitizer's record of this process out of step (false reports after it).
bool run(const QString& program, QStringList arguments)
{
    for (QString& argument : arguments)
        argument = u'\'' + argument.replace(u'\'', u"'\\''"_s) + u'\'';
    return std::system(qPrintable(program + u' ' + arguments.join(u' '))) == 0;
}

// The runner's databases (geo/networks.tsv): a country one, an ASN one, one of another type and a file that is none.
QString geoFile(const QString& name)
{
    return QDir(qEnvironmentVariable("SIEVRA_E2E_GEOIP")).filePath(name);
}

// The test databases' texts and paths for "@GEO@".
QString withGeo(QString text)
{
    return text.replace(u"@GEO@"_s, qEnvironmentVariable("SIEVRA_E2E_GEOIP"));
}

// Country, AS number and organisation of an address in the test databases, tab-separated, as the check report
// gives them.
QString placeOf(const QString& address)
{
    static const QHash<QString, QString> places = {{u"127.0.0.21"_s, u"DE\t64501\tRheinnetz GmbH"_s},
                                                   {u"127.0.0.22"_s, u"FR\t64502\tKanal \"Sieben\", S.A."_s},
                                                   {u"127.0.0.23"_s, u"\t64503\tPolder Hosting B.V."_s},
                                                   {u"127.0.0.24"_s, u"US\t64504\tPrairie Fiber LLC"_s},
                                                   {u"127.0.0.41"_s, u"CH\t64511\tZürich Netz AG"_s},
                                                   {u"127.0.0.42"_s, u"SE\t64512\tNordvik AB"_s},
                                                   {u"127.0.0.43"_s, u"JP\t64513\tSakura Backbone K.K."_s},
                                                   {u"127.0.0.44"_s, u"CA\t64514\tMaple Exchange Inc."_s},
                                                   {u"127.0.0.45"_s, u"CA\t64514\tMaple Exchange Inc."_s}};
    return places.value(address, u"\t\t"_s);
}

// A signal for the program once standard error shows `at`, or a second after its start when `at` is empty.
struct Interrupt
{
    int signal = 0;
    QByteArray at;
};

} // namespace

// A proxy in the middle: it grants every CONNECT, then carries the bytes to a place of its choosing, whatever the
// client asked for. No real proxy does this on purpose.
class TunnelElsewhere : public QObject
{
public:
    TunnelElsewhere(const QHostAddress& to, quint16 port) : m_to(to), m_port(port)
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* client = m_server.nextPendingConnection())
                carry(client);
        });
    }
    bool listen(const QHostAddress& address, quint16 port) { return m_server.listen(address, port); }

private:
    void carry(QTcpSocket* client)
    {
        auto* far = new QTcpSocket(client);
        auto head = std::make_shared<QByteArray>();
        connect(client, &QTcpSocket::readyRead, client, [client, far, head] {
            if (far->state() == QAbstractSocket::ConnectedState && head->isEmpty())
                return void(far->write(client->readAll()));
            *head += client->readAll();
            if (!head->contains("\r\n\r\n"))
                return;
            // Anything but a CONNECT head is no business of ours.
            if (!head->startsWith("CONNECT "))
                return client->disconnectFromHost();
            const QByteArray rest = head->mid(head->indexOf("\r\n\r\n") + 4);
            head->clear();
            client->write("HTTP/1.0 200 Connection established\r\n\r\n");
            if (!rest.isEmpty())
                far->write(rest);
        });
        connect(client, &QTcpSocket::readyRead, far, [this, far] {
            if (far->state() == QAbstractSocket::UnconnectedState)
                far->connectToHost(m_to, m_port);
        });
        connect(far, &QTcpSocket::readyRead, client, [client, far] { client->write(far->readAll()); });
        connect(far, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    }

    QTcpServer m_server;
    QHostAddress m_to;
    quint16 m_port;
};

class EndToEndTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_web = std::make_unique<FakeWeb>(QFINDTESTDATA("sites"));
        m_web->servePages(u"www.labelledproxies.com"_s, QFINDTESTDATA("../data/labelled"));
        // Proxies that misbehave as no real server does: one answers every request with a page of its own, one
        // closes in the middle of its reply, one takes connections and never answers.
        m_liar.setDefaultReply(FakeReply::page("<html><body>Welcome to our free wifi</body></html>"));
        m_cut.setDefaultReply(FakeReply::whole("HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n" +
                                               FakeWeb::judgeMarker.toLatin1() + "\nREMOTE_ADDR = "));
        m_tarpit.setDefaultReply(FakeReply::keepOpenAfter(QByteArray()));
        QVERIFY(m_liar.listen(QHostAddress(u"127.0.0.26"_s), 8080));
        QVERIFY(m_cut.listen(QHostAddress(u"127.0.0.27"_s), 8080));
        QVERIFY(m_tarpit.listen(QHostAddress(u"127.0.0.28"_s), 8080));
        QVERIFY(m_elsewhere.listen(QHostAddress(u"127.0.0.33"_s), 8080));
        QVERIFY2(m_web->listen(QHostAddress::LocalHost, 80), qPrintable(m_web->errorText()));
        QVERIFY2(m_web->listenTarpit(QHostAddress(u"127.0.0.4"_s), 443), qPrintable(m_web->tarpitErrorText()));
        web = m_web.get();
    }

    void init()
    {
        m_home = std::make_unique<TestHome>();
        m_desktop = std::make_unique<DesktopCapture>();
        m_dialogs = std::make_unique<DialogAnswerer>();
    }

    void cleanup()
    {
        DialogAnswerer::closeLeftoverModals();
        m_window.reset();
        unmountAll();
        m_dialogs.reset();
        m_desktop.reset();
        m_home.reset();
    }

    void singleCrawl_ofTheLeechList_writesThePagesProxiesInOrder()
    {
        openWindow({}, 5);
        // Updates asks the real update server and, asked from the menu, also says when nothing is newer.
        child<QAction>(m_window.get(), "action_Updates")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(m_dialogs->last().text, u"You're using the latest version at this time."_s, 10000);
        // The leech list is fetched from start-up on; the lines that pass the domain check are taken.
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->findChild<CLeechList*>()->urlList().isEmpty(), 10000);
        child<QAction>(m_window.get(), "actionGet_Leech_List")->trigger();
        const QStringList urls = columnTexts(table("tableUrls"), 1);
        QCOMPARE(urls, QStringList({"http://www.proxyfeed.com/index.html", "http://www.rawproxies.net/fresh.txt",
                                    "http://www.proxy-listen.de/liste.html", "http://www.PROXY-LISTEN.de/liste.html",
                                    "http://www.realproxies.org/proxies24-listPages-http.html",
                                    "http://www.realproxies.org/maxiproxies-pageHtml-1.html",
                                    "http://www.deadproxies.com/list.html",
                                    "http://www.realproxies.org/proxyspy-data-proxy.txt"}));
        QCOMPARE(tabs()->tabText(0), u"Leech Urls (8)"_s);
        start();
        QTRY_COMPARE_WITH_TIMEOUT(tabs()->currentIndex(), 1, 60000);

        // Fetchers 0 to 3 take one URL each, fetcher 4 the last four; the dead host leaves a gap.
        const QStringList expected = scannedLines(urls);
        QVERIFY(expected.contains(u"66.24.3.180:8080"_s));
        QCOMPARE(expected.count(u"10.20.30.40:3128"_s), 1); // only there through the rewrite of the marked site

        const QStringList files = outputFiles();
        QCOMPARE(files.size(), 1);
        QCOMPARE(linesOf(files.first()), expected);
        // The list is opened on the report the extraction queues as its last act.
        QTRY_COMPARE(m_desktop->urls(),
                     QList<QUrl>{QUrl::fromLocalFile(QDir(UserFolders::outputFolder()).filePath(files.first()))});

        // The Proxy Lists tab lists the new file; the Bytes column shows each page's whole reply.
        QTableWidget* lists = table("tableLists");
        QCOMPARE(lists->rowCount(), 1);
        QCOMPARE(lists->item(0, 0)->text(), "     " + files.first());
        QCOMPARE(lists->item(0, 2)->text(), QString::number(expected.size()));
        for (int row = 0; row < urls.size(); ++row)
            QCOMPARE(table("tableUrls")->item(row, 2)->text(), formatByteSize(quint64(replyOf(urls[row]).size())));
        // The pages of the run are gone.
        QCOMPARE(QDir(runFolder()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    void multipleCrawl_addsFoundLinks_stopExtractsThePagesIn()
    {
        openWindow({u"http://www.slowproxies.com/stall.html"_s, u"http://www.proxyfeed.com/index.html"_s}, 5);
        child<QRadioButton>(m_window.get(), "rbHarvestFurther")->setChecked(true);
        auto* startButton = child<QPushButton>(m_window.get(), "btnStart");
        auto* stopButton = child<QPushButton>(m_window.get(), "btnStop");
        auto* bar = child<QProgressBar>(m_window.get(), "crawlProgress");
        start();
        QVERIFY(!startButton->isEnabled());
        QVERIFY(stopButton->isEnabled());

        // Depth 1: the user's pages and those they link to are fetched, the links of both reported.
        QTableWidget* urls = table("tableUrls");
        QTRY_COMPARE_WITH_TIMEOUT(urls->rowCount(), 5, 30000);
        QStringList found = columnTexts(urls, 1).mid(2);
        std::sort(found.begin(), found.end());
        QCOMPARE(found, QStringList({"www.proxyfeed.com/deeper.html", "www.proxyfeed.com/more.html",
                                     "www.rawproxies.net/fresh.txt"}));
        QCOMPARE(tabs()->tabText(0), u"Leech Urls (5)"_s);

        // Then a fetcher a page: four finish while the slow page stalls.
        QTRY_COMPARE_WITH_TIMEOUT(bar->value(), 80, 30000);
        QTest::qWait(200);
        QCOMPARE(bar->value(), 80);
        stop();
        QVERIFY(startButton->isEnabled());
        QVERIFY(!stopButton->isEnabled());
        QVERIFY(child<QComboBox>(m_window.get(), "cbThreads")->isEnabled());

        // The aborted fetcher's report completes the count: the pages stored so far are extracted.
        QTRY_COMPARE_WITH_TIMEOUT(tabs()->currentIndex(), 1, 30000);
        const QStringList files = outputFiles();
        QCOMPARE(files.size(), 1);
        QStringList lines = linesOf(files.first());
        std::sort(lines.begin(), lines.end());
        QCOMPARE(lines, crawledLines);
        // The fetchers' results were cleared at Stop, so no size was filled in.
        for (int row = 0; row < urls->rowCount(); ++row)
            QVERIFY(!urls->item(row, 2));
    }

    void misbehavingServers_harvestKeepsEveryGoodPage()
    {
        // The shortest time-out, 10 s, so the servers that never finish fail soon.
        QVERIFY(QDir().mkpath(UserFolders::baseFolder()));
        // The fake web shares this thread: the 50 MB page is made now, not while every fetcher's time-out runs.
        QVERIFY(!m_web->replyTo(QUrl(u"http://www.faultyproxies.com/huge.html"_s)).isEmpty());
        CConfig().setTimeout(0);
        // One fetcher a page, so every fault meets a fetcher of its own while the others go on.
        openWindow(
            {
                "http://www.proxyfeed.com/index.html",
                "http://www.faultyproxies.com/silent.html",
                "http://www.faultyproxies.com/drip.html",
                "http://www.faultyproxies.com/reset.html",
                "http://www.faultyproxies.com/huge.html",
                "http://www.faultyproxies.com/binary.html",
                "http://www.deadproxies.com/list.html",
                "http://www.nowhere-proxies.invalid/list.html",
                "http://www.faultyproxies.com/many.html",
            },
            20);
        start();
        // No more fetchers than pages: the choice follows.
        QCOMPARE(child<QComboBox>(m_window.get(), "cbThreads")->currentText(), u"       9 threads"_s);
        // Everything ends within the 10 s time-out and the extraction of the big page; no hang.
        QTRY_COMPARE_WITH_TIMEOUT(tabs()->currentIndex(), 1, 40000);

        QStringList expected = scannedLines({u"http://www.proxyfeed.com/index.html"_s});
        QVERIFY(!expected.isEmpty());
        expected += manyProxies(0, 400000) << u"10.66.0.1:8080"_s << u"10.66.0.2:3128"_s;
        expected += manyProxies(500000, 20000);

        checkOutputFiles();
        QCOMPARE(outputFiles().size(), 1);
        QStringList lines = linesOf(outputFiles().first());
        // A zero byte drops the rest of its read: the line behind it is there or not, as the reply was read.
        lines.removeOne(u"10.66.0.3:80"_s);
        QCOMPARE(lines, expected);
        QCOMPARE(m_dialogs->count(), 0);
    }

    void diskFullOrReadOnly_toldAndNothingLostSilently_data()
    {
        QTest::addColumn<bool>("pageStore");
        QTest::addColumn<QStringList>("mount");
        QTest::addColumn<QStringList>("told");
        const QStringList full = {"-t", "tmpfs", "-o", "size=16k", "tmpfs"};
        QTest::newRow("output full") << false << full << QStringList{"Writing the output file failed:\n"};
        QTest::newRow("output read-only") << false << QStringList{"-o", "bind,ro"}
                                          << QStringList{"The output file could not be created:\n", "No proxies found"};
        QTest::newRow("page store full") << true << full
                                         << QStringList{"No proxies found",
                                                        "1 of the pages fetched could not be stored in\n"};
    }

    void diskFullOrReadOnly_toldAndNothingLostSilently()
    {
        QFETCH(bool, pageStore);
        QFETCH(QStringList, mount);
        QFETCH(QStringList, told);
        openWindow({u"http://www.faultyproxies.com/many.html"_s}, 1);
        const QString folder = pageStore ? runFolder() : UserFolders::outputFolder();
        if (mount.first() == "-o"_L1)
            mount << folder; // bind the folder onto itself
        QVERIFY(run(u"mount"_s, mount << folder));
        m_mounts << folder;

        start();
        QTRY_COMPARE_WITH_TIMEOUT(m_dialogs->count(), told.size(), 30000);
        QStringList texts;
        for (const DialogRecord& record : m_dialogs->records())
            texts << record.text;
        // The reason comes on top of the notice it explains; a page that cannot be stored is told when it happens.
        if (pageStore) {
            texts.sort();
            told.sort();
        }
        for (int i = 0; i < told.size(); ++i) {
            // Each names the folder; about the output file, it also says that the pages stay.
            QVERIFY2(texts[i].startsWith(told[i]) &&
                         (told[i] == "No proxies found"_L1 ||
                          (texts[i].contains(folder) &&
                           (pageStore ||
                            texts[i].endsWith("\nThe fetched pages are kept and read again by the next Start.")))),
                     qPrintable(texts.join(" | ")));
        }
        QVERIFY(outputFiles().isEmpty());
        // What was fetched stays for the next Start, unless it could not be stored at all; no part is left behind.
        QCOMPARE(QDir(runFolder()).entryList(QDir::Files | QDir::Hidden),
                 pageStore ? QStringList() : QStringList{"0-0.dat"});

        // With room again, the next Start writes them all.
        unmountAll();
        start();
        QTRY_COMPARE_WITH_TIMEOUT(tabs()->currentIndex(), 1, 30000);
        QCOMPARE(outputFiles().size(), 1);
        QCOMPARE(linesOf(outputFiles().first()), manyProxies(500000, 20000));
    }

    void stopAtRandomMoments_everyFileComplete()
    {
        openWindow(QStringList(10, u"http://www.faultyproxies.com/many.html"_s), 10);
        // The moments are spread over what a whole harvest takes on this build: a sanitizer build is many times
        // slower, and fixed times there stopped every round before its first page was stored.
        QElapsedTimer whole;
        whole.start();
        start();
        QTRY_COMPARE_WITH_TIMEOUT(tabs()->currentIndex(), 1, 120000);
        const int span = int(whole.elapsed());
        QRandomGenerator random(20121206);
        for (int round = 0; round < 50; ++round) {
            start();
            QTest::qWait(int(random.bounded(span)));
            stop();
            QTest::qWait(int(random.bounded(span / 2)));
        }
        // The last extraction reads every page the skipped ones left; once it ends, every list must be whole.
        const auto writing = [] {
            return !QDir(UserFolders::outputFolder())
                        .entryList({u"[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]-*.txt"_s}, QDir::Files)
                        .isEmpty();
        };
        QTest::qWait(qMax(500, span));
        QTRY_VERIFY_WITH_TIMEOUT(!writing(), 120000);
        checkOutputFiles();
        QVERIFY(outputFiles().size() > 1);
    }

    void windowClosedMidHarvest_everyFileComplete()
    {
        QRandomGenerator random(20121207);
        for (int round = 0; round < 5; ++round) {
            // Every other round a page never comes, so the close meets a fetch, else the big page's extraction.
            openWindow(
                {"http://www.faultyproxies.com/many.html", "http://www.faultyproxies.com/huge.html",
                 round % 2 ? "http://www.faultyproxies.com/silent.html" : "http://www.faultyproxies.com/binary.html"},
                3);
            start();
            QTest::qWait(int(random.bounded(2500)));
            m_window.reset();
            checkOutputFiles();
        }
    }

    // Last: it starts the program with QProcess (see run()).
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("urls"); // the list file's lines; none: no file at all
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("signal"); // sent once the first page is in, or a second into a crawl
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("lines");    // of the output file, in any order
        QTest::addColumn<QString>("message");      // the last line on standard error: the summary, or why it failed
        QTest::addColumn<QStringList>("outcomes"); // of the source report, in list order; none: not read

        const QString summary = u"sources: %1 gave proxies, %2 gave none, %3 failed"_s;
        const QStringList interrupted = {"http://www.proxyfeed.com/more.html", "http://www.slowproxies.com/stall.html"};
        const QStringList interruptedLines = scannedLines({interrupted.first()});
        // The index links to a secure page too, which the window never follows.
        QTest::newRow("depth 1 follows http and https links, template upper-cased, 20 threads")
            << QStringList{"http://www.proxyfeed.com/index.html", "https://www.secure.com/"}
            << QStringList{"--depth", "1", "--template", "a:p", "--threads", "20"} << 0 << 0
            << eachOnce(crawledLines + QStringList{"10.3.0.1:3128", "10.3.0.2:8080", "10.3.0.3:80"})
            << summary.arg(5).arg(0).arg(1) << QStringList();
        // The depth given is the crawl's: the page a page found one level down links to is harvested too.
        QTest::newRow("depth 2 crawls the pages found")
            << QStringList{"http://www.proxyfeed.com/index.html"} << QStringList{"--depth", "2", "--threads", "20"} << 0
            << 0
            << eachOnce(crawledLines + QStringList{"10.3.0.1:3128", "10.3.0.2:8080", "10.3.0.3:80", "10.0.0.98:9998"})
            << summary.arg(6).arg(0).arg(0) << QStringList();
        QTest::newRow("no proxies") << QStringList{"http://www.deadproxies.com/list.html"} << QStringList() << 0 << 2
                                    << QStringList() << "sievra: no proxies found." << QStringList{"refused"};
        // The refusals themselves are tst_cli's; here one reaches the user, after the line it follows.
        QTest::newRow("no usable line") << QStringList{"www.proxyfeed.com/index.html"} << QStringList() << 0 << 1
                                        << QStringList() << "sievra: no usable URL in %1." << QStringList();
        // The stalled page is not waited for: the run ends at once with the lines of the page that came.
        for (const int signal : {SIGINT, SIGTERM})
            QTest::addRow("%s mid-harvest", signal == SIGINT ? "SIGINT" : "SIGTERM")
                << interrupted << QStringList{"--threads", "2", "--timeout", "25"} << signal << 0 << interruptedLines
                << summary.arg(1).arg(0).arg(1) << QStringList{"ok", "stopped"};
        // A crawl held up by a page that never comes ends too; nothing was harvested yet.
        QTest::newRow("SIGINT mid-crawl")
            << QStringList{"http://www.proxyfeed.com/index.html", "http://www.faultyproxies.com/silent.html"}
            << QStringList{"--depth", "1", "--timeout", "25"} << SIGINT << 2 << QStringList()
            << "sievra: no proxies found." << QStringList{"stopped", "stopped"};
    }

    void commandLine()
    {
        QFETCH(QStringList, urls);
        QFETCH(QStringList, options);
        QFETCH(int, signal);
        QFETCH(int, status);
        QFETCH(QStringList, lines);
        QFETCH(QString, message);
        QFETCH(QStringList, outcomes);

        const QString reportPath = QDir(m_home->path()).filePath(u"report.tsv"_s);
        const Interrupt interrupt{signal, options.contains(u"--depth"_s) ? QByteArray() : "pages 1 of 2"};
        const Run run = runProgram(urls, options + QStringList{"--report", reportPath}, interrupt);
        QCOMPARE(run.status, status);
        QCOMPARE(run.errors.value(run.errors.size() - 2),
                 message.contains("%1"_L1) ? message.arg(listPath()) : message);
        // The command line never writes the settings file.
        QVERIFY(!QFile::exists(UserFolders::configFile()));
        QStringList written = run.lines;
        std::sort(written.begin(), written.end());
        std::sort(lines.begin(), lines.end());
        QCOMPARE(written, lines);
        if (!outcomes.isEmpty()) {
            QStringList reported;
            for (const QString& line : QString::fromUtf8(readFile(reportPath)).split(u'\n', Qt::SkipEmptyParts).mid(1))
                reported << line.section(u'\t', 2, 2);
            QCOMPARE(reported, outcomes);
            // The pool keeps what the report tells, also of a harvest stopped midway: the page that came with its
            // proxies (each page's its own here), the one stopped with none.
            const QString pool = QDir(UserFolders::baseFolder()).filePath(u"pool.sqlite"_s);
            QStringList pooled = poolLines(pool, "SELECT outcome FROM fetches");
            pooled.sort();
            reported.sort();
            QCOMPARE(pooled, reported);
            QCOMPARE(poolCount(pool, "SELECT coalesce(sum(proxies), 0) FROM fetches"), int(lines.size()));
        }
        // Well before the stalled page's time-out of 25 s.
        if (signal != 0)
            QVERIFY2(run.msAfterSignal < 10000, qPrintable(QString::number(run.msAfterSignal)));
    }

    // Today's web on the command line: https pages, redirects, ports, the size limit, and what each source gave.
    void todaysWeb_data()
    {
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("report"); // url, final url, outcome, status, bytes, proxies; ms left out
        QTest::addColumn<QStringList>("lines");  // the output file's, in order
        QTest::addColumn<QStringList>("told");   // lines on standard error besides the progress, in order

        const QString secure = u"https://www.secureproxies.com"_s;
        const QString list = secure + "/list.html"_L1;
        const QStringList listLines = {"10.3.0.1:3128", "10.3.0.2:8080", "10.3.0.3:80"};
        const QString plain = u"http://www.proxyfeed.com/more.html"_s;
        const QString port = u"https://www.secureproxies.com:8443/port.html"_s;
        const QString selfSigned = u"https://www.selfsignedproxies.com/list.html"_s;
        const QString untrusted = u"tls: SSL certificate problem: unable to get local issuer certificate"_s;
        const QString endless = u"http://www.faultyproxies.com/endless.html"_s;
        // Cut at the limit too, but without a proxy: it gave none, it did not fail.
        const QString endlessText = u"http://www.faultyproxies.com/endless-text.html"_s;
        const QString limit = QString::number(TXL::QtLib::Web::CWebSocket::replyLimit);
        const QString lookup = u"http://www.tarnix.net/lookup.php"_s;
        // A zero byte is a byte like any other here: the page is whole, and so are its proxies.
        const QString binary = u"http://www.faultyproxies.com/binary.html"_s;
        const auto row = [](const QString& url, const QString& final, const QString& outcome, const QString& status,
                            qint64 bytes, qsizetype proxies) {
            return QStringList{url, final, outcome, status, QString::number(bytes), QString::number(proxies)}.join(
                u'\t');
        };
        const QStringList sources = {
            list,
            "http://www.secureproxies.com/old.html",
            secure + "/moved.html",
            secure + "/to-plain.html",
            secure + "/hop/1",
            secure + "/hop/2",
            secure + "/loop/a",
            port,
            selfSigned,
            "https://www.stalledproxies.com/list.html",
            endless,
            "http://www.faultyproxies.com/reset.html",
            secure + "/missing.html",
            "http://www.deadproxies.com/list.html",
            "http://www.nowhere-proxies.invalid/list.html",
            lookup,
            endlessText,
            binary,
        };
        const QStringList report = {
            row(list, list, "ok", "200", replySize(list), 3),
            row(sources[1], list, "ok", "200", replySize(list), 3),
            row(sources[2], list, "ok", "200", replySize(list), 3),
            row(sources[3], plain, "ok", "200", pageSize(plain), scannedLines({plain}).size()),
            row(sources[4], secure + "/hop/11", "too many redirects", "302", 0, 0),
            row(sources[5], list, "ok", "200", replySize(list), 3),
            row(sources[6], secure + "/loop/b", "redirect loop", "302", 0, 0),
            row(port, port, "ok", "200", replySize(port), 1),
            row(selfSigned, selfSigned, untrusted, "", 0, 0),
            row(sources[9], sources[9], "timed out", "", 0, 0),
            row(endless, endless, "truncated", "200", limit.toLongLong(), endlessLines().size()),
            row(sources[11], sources[11], "reset", "200", pageSize(sources[11]), 0),
            row(sources[12], sources[12], "http 404", "404", replySize(sources[12]), 0),
            row(sources[13], sources[13], "refused", "", 0, 0),
            row(sources[14], sources[14], "not resolved", "", 0, 0),
            row(lookup, lookup, "ok", "200", pageSize(lookup), 0),
            row(endlessText, endlessText, "truncated", "200", limit.toLongLong(), 0),
            row(binary, binary, "ok", "200", pageSize(binary), scannedLines({binary}).size()),
        };
        // One fetcher a source: page i is stored as "i-0.dat", and the command line writes them in list order.
        QList<QStringList> linesOfSource(sources.size());
        for (int i : {0, 1, 2, 5})
            linesOfSource[i] = listLines;
        linesOfSource[3] = scannedLines({plain});
        linesOfSource[7] = QStringList{"10.3.1.1:8443"};
        linesOfSource[10] = endlessLines();
        linesOfSource[17] = scannedLines({binary});
        QStringList lines;
        for (const QStringList& ofSource : std::as_const(linesOfSource))
            lines += ofSource;

        QTest::newRow("every kind of source")
            << (QStringList{"", "# sources", "ftp://www.secureproxies.com/list.txt"} + sources +
                QStringList{"www.x.com"})
            << QStringList{"--threads", "20", "--timeout", "10"} << report << lines
            << QStringList{"sievra: skipped 2 lines of %1 with no usable URL, the first: "
                           "ftp://www.secureproxies.com/list.txt",
                           "sources: 8 gave proxies, 2 gave none, 8 failed"};
        QTest::newRow("--insecure reads the untrusted host")
            << QStringList{selfSigned} << QStringList{"--insecure"}
            << QStringList{row(selfSigned, selfSigned, "ok", "200", replySize(selfSigned, true), 1)}
            << QStringList{"10.3.2.1:3128"}
            << QStringList{"sievra: --insecure: certificates that fail verification are accepted.",
                           "sources: 1 gave proxies, 0 gave none, 0 failed"};
        // A few hundred kB of gzip that inflate to 80 MB of one proxy line: the decoded page stops at the limit.
        const QString inflating = secure + "/inflating.html"_L1;
        QTest::newRow("a compressed page inflating past the limit")
            << QStringList{inflating} << QStringList()
            << QStringList{row(inflating, inflating, "truncated", "200", limit.toLongLong(), 1)}
            << QStringList{"10.5.0.1:8080"} << QStringList{"sources: 1 gave proxies, 0 gave none, 0 failed"};
        // The window's harvest: the https line is no URL to it, and a redirect is a page like any other.
        const QString moved = u"http://www.secureproxies.com/old.html"_s;
        QTest::newRow("--classic")
            << QStringList{list, plain, moved} << QStringList{"--classic"}
            << QStringList{row(plain, plain, "ok", "200", replyOf(plain).size(), scannedLines({plain}).size()),
                           row(moved, moved, "http 301", "301", replySize(moved, false, true), 0)}
            << scannedLines({plain})
            << QStringList{"sievra: skipped 1 line of %1 with no usable URL: " + list,
                           "sources: 1 gave proxies, 0 gave none, 1 failed"};
    }

    void todaysWeb()
    {
        QFETCH(QStringList, urls);
        QFETCH(QStringList, options);
        QFETCH(QStringList, report);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, told);

        const QString reportPath = QDir(m_home->path()).filePath(u"report.tsv"_s);
        const Run run = runProgram(urls, options + QStringList{"--report", reportPath});
        QCOMPARE(run.status, 0);
        QCOMPARE(run.lines, eachOnce(lines));

        // Every line's time is a number; the rest is compared exactly.
        QStringList written = QString::fromUtf8(readFile(reportPath)).split(u'\n');
        QCOMPARE(written.takeFirst(), u"url\tfinal url\toutcome\tstatus\tbytes\tproxies\tms\tnew"_s);
        QCOMPARE(written.takeLast(), QString());
        for (QString& line : written) {
            // What is new is sharedProxies_writtenOnceFromTheFirstSource's; here only never more than it gave.
            bool counted = false;
            QVERIFY2(line.section(u'\t', 7, 7).toInt(&counted) <= line.section(u'\t', 5, 5).toInt() && counted,
                     qPrintable(line));
            line.truncate(line.lastIndexOf(u'\t'));
            bool number = false;
            const qsizetype tab = line.lastIndexOf(u'\t');
            const int ms = line.mid(tab + 1).toInt(&number);
            QVERIFY2(number && ms >= 0, qPrintable(line));
            // The stalled handshake is given up at the time-out like any silent server.
            if (line.contains("timed out"_L1))
                QVERIFY2(ms >= 10000 && ms < 20000, qPrintable(line));
            line.truncate(tab);
        }
        QCOMPARE(written, report);
        // The pool keeps each fetch as the report tells it, whether the page was read while the harvest fetched
        // (kept in memory) or only by the extraction (the page past the limit, stored on disk).
        if (!options.contains(u"--classic"_s)) {
            QStringList fetches;
            for (const QString& line : std::as_const(written))
                fetches << QStringList{line.section(u'\t', 0, 0), line.section(u'\t', 2)}.join(u'\t');
            QStringList pooled =
                poolLines(QDir(UserFolders::baseFolder()).filePath(u"pool.sqlite"_s),
                          "SELECT s.url, f.outcome, coalesce(f.status, ''), f.bytes, f.proxies FROM fetches f "
                          "JOIN sources s ON s.id = f.source_id");
            fetches.sort();
            pooled.sort();
            QCOMPARE(pooled, fetches);
        }
        QStringList notices;
        for (const QString& line : run.errors)
            if (!line.isEmpty() && !line.startsWith("pages "_L1))
                notices << line;
        for (QString& line : told)
            line = line.contains("%1"_L1) ? line.arg(listPath()) : line;
        QCOMPARE(notices, told);
        // The endless source is held up to the limit once, not for the whole time-out. (The peak is the largest of
        // any child so far, so it is only read where the endless page was fetched.) Under ThreadSanitizer the figure
        // is mostly the sanitizer's shadow of every byte touched, several times the program's own.
#ifndef __SANITIZE_THREAD__
        if (urls.contains(u"http://www.faultyproxies.com/endless.html"_s) ||
            urls.contains(u"https://www.secureproxies.com/inflating.html"_s))
            QVERIFY2(run.peakKilobytes < 1024L * 1024, qPrintable(QString::number(run.peakKilobytes)));
#endif
    }

    // Pages that share proxies: the command line writes each once, from the first source in the order of the list
    // that gave it (the twelve sources are twelve blocks, whose page files sort as 0, 1, 10, 11, 2...), and the
    // report tells what each source gave and what no source before it did; --classic keeps every page's proxies.
    void sharedProxies_writtenOnceFromTheFirstSource_data()
    {
        QTest::addColumn<bool>("classic");
        QTest::addColumn<QStringList>("lines");  // of the list, in order
        QTest::addColumn<QStringList>("counts"); // of the report, "proxies new" per source in list order

        const QStringList index = {"66.24.3.180:8080", "203.0.113.7:3128", "198.51.100.23:80"};
        const QStringList freshOnly = {"172.16.5.5:8080", "172.16.5.6:3128"};
        QStringList counts = {"3 3", "3 0", "3 2"};
        counts << QStringList(9, u"3 0"_s);
        QTest::newRow("each once") << false << index + freshOnly << counts;
        // Read in name order, each page's copies of the text removed in that page alone.
        const QStringList fresh = QStringList{"172.16.5.5:8080", "172.16.5.6:3128", "66.24.3.180:8080"};
        QStringList every = index + index + fresh + fresh + fresh;
        for (int page = 0; page < 7; ++page)
            every += index;
        QTest::newRow("--classic, every page's own") << true << every << counts;
    }

    void sharedProxies_writtenOnceFromTheFirstSource()
    {
        QFETCH(bool, classic);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, counts);

        const QString index = u"http://www.proxyfeed.com/index.html"_s;
        const QString fresh = u"http://www.rawproxies.net/fresh.txt"_s;
        QStringList urls = {index, index, fresh};
        urls << QStringList(7, index) << fresh << fresh;
        const QString reportPath = QDir(m_home->path()).filePath(u"report.tsv"_s);
        const Run run = runProgram(urls, QStringList{"--threads", "12", "--report", reportPath} +
                                             (classic ? QStringList{"--classic"} : QStringList()));
        QCOMPARE(run.status, 0);
        QCOMPARE(run.lines, lines);
        QVERIFY2(QFileInfo(run.paths.value(0)).fileName().startsWith(QString::number(lines.size()) + u'-'),
                 qPrintable(run.paths.value(0)));
        QStringList report = QString::fromUtf8(readFile(reportPath)).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(report.takeFirst(), u"url\tfinal url\toutcome\tstatus\tbytes\tproxies\tms\tnew"_s);
        QStringList reported;
        for (const QString& line : report)
            reported << line.section(u'\t', 5, 5) + u' ' + line.section(u'\t', 7, 7);
        QCOMPARE(reported, counts);
    }

    // Pages that put the address and the port apart: the command line reads what their structure pairs, exactly
    // what a reader labelled, each proxy once a page; --classic keeps the window's extraction of proxy texts.
    void structuredPages_readByTheCommandLineOnly()
    {
        const QStringList pages = {
            "freeproxylist-listHtml-1.html", "incloak-pageHtml-1.html",   "freeproxylists-listData-anon01.xml",
            "proxylisten-listPage-1.html",   "written-json-objects.json", "written-xml-feed.xml",
            "written-delimited.csv",         "written-aligned.txt",       "written-decoys.html",
            "written-table-rows.html",       "written-link-text.html",    "written-separators.txt",
            "written-header-columns.csv",    "written-header-tabs.tsv",   "written-header-aligned.txt",
            "written-table-header.html"};
        QStringList urls;
        QStringList labelled;
        for (const QString& page : pages) {
            urls << "http://www.labelledproxies.com/"_L1 + page;
            for (const QString& line :
                 QString::fromLatin1(readFile(QFINDTESTDATA("../data/labelled/" + page + ".labels"))).split(u'\n'))
                if (!line.isEmpty() && !line.startsWith(u'#') && !line.startsWith(u'~') && !labelled.contains(line))
                    labelled << line;
        }
        // HTML by its Content-Type alone: text before its first tag.
        const QString saidHtml = u"http://www.labelledproxies.com/said-html"_s;
        m_web->setReply(u"www.labelledproxies.com"_s, u"/said-html"_s,
                        FakeReply::page("Our proxies: <a href=\"/ip/45.77.30.1\">45.77.30.1</a>:8080"));
        urls << saidHtml;
        labelled << u"45.77.30.1:8080"_s;
        labelled.sort();
        for (const bool classic : {false, true}) {
            const Run run =
                runProgram(urls, QStringList{"--threads", "10"} + (classic ? QStringList{"--classic"} : QStringList()));
            QCOMPARE(run.status, 0);
            QStringList lines = run.lines;
            QStringList expected = classic ? scannedLines(urls) : labelled;
            lines.sort();
            expected.sort();
            QCOMPARE(lines, expected);
            QVERIFY(QFile::remove(run.paths.first()));
        }
    }

    // Checking proxies: real HTTP and SOCKS proxies in the namespace, the suite's own misbehaving ones, and a judge
    // on the fake web that echoes what it got.
    void check_data()
    {
        QTest::addColumn<QByteArray>("list"); // the file checked
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("interruptAt");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("lines");  // of the output file, in order
        QTest::addColumn<QStringList>("report"); // address, port, outcome, protocols, anonymity, seen address
        QTest::addColumn<QStringList>("told");   // lines on standard error besides the progress, in order

        const QStringList judge = {"--judge", FakeWeb::judge, "--judge-marker", FakeWeb::judgeMarker};
        // `login`: the stated scheme, user and password, tab-separated.
        const auto row = [](const char* address, int port, const char* outcome, const char* protocols = "",
                            const char* anonymity = "", const char* seen = "", const char* login = "\t\t") {
            return QStringList{QString::fromLatin1(address),
                               QString::number(port),
                               QString::fromLatin1(outcome),
                               QString::fromLatin1(protocols),
                               QString::fromLatin1(anonymity),
                               QString::fromLatin1(seen),
                               placeOf(QString::fromLatin1(address)),
                               *seen ? placeOf(QString::fromLatin1(seen)) : u"\t\t"_s,
                               QString::fromLatin1(login)}
                .join(u'\t');
        };
        const QByteArray every = "<tr><td>127.0.0.21:8888</td><td>HTTP</td></tr>\n127.0.0.22:8888 127.0.0.23:8888\n"
                                 "127.0.0.24:1080, 127.0.0.25:1080; 127.0.0.26:8080\n127.0.0.27:8080\n"
                                 "300.1.1.1:80 127.0.0.28:8080\n127.0.0.29:8080 127.0.0.21:9999 127.0.0.21:8888\n";
        QTest::newRow("every kind of proxy, one listed twice")
            << every << judge + QStringList{"--check-timeout", "2", "--template", "p a"} << QByteArray() << 0
            << QStringList{"8888 127.0.0.21", "8888 127.0.0.22", "8888 127.0.0.23", "1080 127.0.0.24",
                           "1080 127.0.0.25"}
            << QStringList{row("127.0.0.21", 8888, "working", "http,connect", "anonymous", "127.0.0.41"),
                           row("127.0.0.22", 8888, "working", "http,connect", "transparent", "127.0.0.42"),
                           row("127.0.0.23", 8888, "working", "http,connect", "elite", "127.0.0.43"),
                           row("127.0.0.24", 1080, "working", "socks5", "elite", "127.0.0.44"),
                           row("127.0.0.25", 1080, "working", "socks5,socks4", "elite", "127.0.0.45"),
                           row("127.0.0.26", 8080, "liar"),
                           row("127.0.0.27", 8080, "reset"),
                           row("127.0.0.28", 8080, "timed out"),
                           row("127.0.0.29", 8080, "refused"),
                           row("127.0.0.21", 9999, "refused")}
            << QStringList{"sievra: skipped 1 address of %1 that is no proxy: 300.1.1.1:80",
                           "proxies: 5 working of 10 checked"};
        QTest::newRow("none works") << QByteArray("127.0.0.29:8080 127.0.0.26:8080") << judge << QByteArray() << 2
                                    << QStringList()
                                    << QStringList{row("127.0.0.29", 8080, "refused"), row("127.0.0.26", 8080, "liar")}
                                    << QStringList{"proxies: 0 working of 2 checked", "sievra: no proxy works."};
        // Proxies that want a password: with the right one, with none, with a wrong one; the list's credentials
        // stand in front of the working ones' lines.
        QTest::newRow("credentials")
            << QByteArray("ann:pw-123@127.0.0.31:8888\nhttp://127.0.0.31:8888\nann:wrong@127.0.0.31:8888\n"
                          "socks5://ann:p:a@ss@127.0.0.32:1080\n127.0.0.32:1080\nSOCKS5://ann:wrong@127.0.0.32:1080\n")
            << judge + QStringList{"--template", "a:p"} << QByteArray() << 0
            << QStringList{"ann:pw-123@127.0.0.31:8888", "ann:p:a@ss@127.0.0.32:1080"}
            << QStringList{row("127.0.0.31", 8888, "working", "http,connect", "elite", "127.0.0.51", "\tann\tpw-123"),
                           row("127.0.0.31", 8888, "needs credentials", "", "", "", "http\t\t"),
                           row("127.0.0.31", 8888, "credentials refused", "", "", "", "\tann\twrong"),
                           row("127.0.0.32", 1080, "working", "socks5", "elite", "127.0.0.52", "socks5\tann\tp:a@ss"),
                           row("127.0.0.32", 1080, "needs credentials"),
                           row("127.0.0.32", 1080, "credentials refused", "", "", "", "socks5\tann\twrong")}
            << QStringList{"proxies: 2 working of 6 checked"};
        // nginx's judge over https, verified against the suite's own CA: only tunnels carry it.
        const QStringList secureJudge = {"--judge", "https://www.secureproxies.com/judge", "--judge-marker",
                                         FakeWeb::judgeMarker};
        const char* httpNotTried = "sievra: the judge is https://: proxies are tried by CONNECT, SOCKS 5 and SOCKS 4; "
                                   "plain HTTP is not tried.";
        QTest::newRow("an https judge through CONNECT and SOCKS")
            << QByteArray("127.0.0.21:8888 127.0.0.24:1080 127.0.0.25:1080 ann:p:a@ss@127.0.0.32:1080") << secureJudge
            << QByteArray() << 0
            << QStringList{"127.0.0.21:8888", "127.0.0.24:1080", "127.0.0.25:1080", "ann:p:a@ss@127.0.0.32:1080"}
            << QStringList{row("127.0.0.21", 8888, "working", "connect", "elite", "127.0.0.41"),
                           row("127.0.0.24", 1080, "working", "socks5", "elite", "127.0.0.44"),
                           row("127.0.0.25", 1080, "working", "socks5,socks4", "elite", "127.0.0.45"),
                           row("127.0.0.32", 1080, "working", "socks5", "elite", "127.0.0.52", "\tann\tp:a@ss")}
            << QStringList{httpNotTried, "proxies: 4 working of 4 checked"};
        QTest::newRow("an https judge, a proxy that leads elsewhere")
            << QByteArray("127.0.0.33:8080") << secureJudge << QByteArray() << 2 << QStringList()
            << QStringList{row("127.0.0.33", 8080, "liar")}
            << QStringList{httpNotTried, "proxies: 0 working of 1 checked", "sievra: no proxy works."};
        const QString untrusted = u"https://www.selfsignedproxies.com/judge"_s;
        QTest::newRow("an https judge nobody trusts")
            << QByteArray("127.0.0.24:1080")
            << QStringList{"--judge", untrusted, "--judge-marker", FakeWeb::judgeMarker} << QByteArray() << 1
            << QStringList() << QStringList()
            << QStringList{httpNotTried, "sievra: the judge " + untrusted +
                                             " cannot be fetched: The issuer certificate of a locally looked up "
                                             "certificate could not be found."};
        QTest::newRow("an https judge nobody trusts, --insecure")
            << QByteArray("127.0.0.24:1080")
            << QStringList{"--judge", untrusted, "--judge-marker", FakeWeb::judgeMarker, "--insecure"} << QByteArray()
            << 0 << QStringList{"127.0.0.24:1080"}
            << QStringList{row("127.0.0.24", 1080, "working", "socks5", "elite", "127.0.0.44")}
            << QStringList{"sievra: --insecure: certificates that fail verification are accepted.", httpNotTried,
                           "proxies: 1 working of 1 checked"};
        // Stopped while the tarpit holds its check: what works so far is kept, the rest is told as stopped.
        QTest::newRow("SIGINT keeps the working ones")
            << QByteArray("127.0.0.28:8080 127.0.0.24:1080") << judge + QStringList{"--check-timeout", "60"}
            << QByteArray("working 1") << 0 << QStringList{"127.0.0.24:1080"}
            << QStringList{row("127.0.0.28", 8080, "stopped"),
                           row("127.0.0.24", 1080, "working", "socks5", "elite", "127.0.0.44")}
            << QStringList{"proxies: 1 working of 1 checked"};
        // The program starts under a lower limit of open files, soft and hard.
        QTest::newRow("concurrency beyond the open-file limit")
            << QByteArray("127.0.0.24:1080") << judge + QStringList{"--concurrency", "4096", "--limit-files", "1024"}
            << QByteArray() << 0 << QStringList{"127.0.0.24:1080"}
            << QStringList{row("127.0.0.24", 1080, "working", "socks5", "elite", "127.0.0.44")}
            << QStringList{"sievra: --concurrency lowered from 4096 to 240: at most 1024 files may be open.",
                           "proxies: 1 working of 1 checked"};
        QTest::newRow("a judge without its marker")
            << QByteArray("127.0.0.21:8888") << QStringList{"--judge", FakeWeb::judge, "--judge-marker", "ELSEWHERE"}
            << QByteArray() << 1 << QStringList() << QStringList()
            << QStringList{"sievra: the judge " + FakeWeb::judge +
                           " did not answer with status 200 and its marker \"ELSEWHERE\"."};
    }

    void check()
    {
        QFETCH(QByteArray, list);
        QFETCH(QStringList, options);
        QFETCH(QByteArray, interruptAt);
        QFETCH(int, status);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, report);
        QFETCH(QStringList, told);

        const QString reportPath = QDir(m_home->path()).filePath(u"checks.tsv"_s);
        QVERIFY(writeFile(listPath(), list));
        for (QString& option : options)
            option = withGeo(option);
        options << u"--geoip"_s << geoFile(u"GeoLite2-Country.mmdb"_s) << u"--geoip"_s
                << geoFile(u"dbip-asn-lite.mmdb"_s);
        QStringList limit;
        const qsizetype limitAt = options.indexOf(u"--limit-files"_s);
        if (limitAt >= 0) {
            limit = QStringList{"prlimit", "--nofile=%1:%1"_L1.arg(options.at(limitAt + 1)), "--"};
            options.remove(limitAt, 2);
        }
        const Run run = runCommand(QStringList{"--check", listPath(), "--check-report", reportPath} + options,
                                   Interrupt{interruptAt.isEmpty() ? 0 : SIGINT, interruptAt}, limit);
        QCOMPARE(run.status, status);
        QCOMPARE(run.lines, lines);
        for (QString& line : told)
            line = withGeo(line.contains("%1"_L1) ? line.arg(listPath()) : line);
        QCOMPARE(notices(run), told);
        if (!report.isEmpty())
            QCOMPARE(checkReport(reportPath), report);
    }

    // Bad input loses nothing: whatever stops a run before it checks or harvests, it ends with exit 1 and one line,
    // every file named is as it was, byte for byte, and no temporary file of any kind is left behind.
    void badInput_everyFileAsItWas_data()
    {
        QTest::addColumn<QStringList>("arguments"); // "@F@" stands for the folder of the user's files
        QTest::addColumn<QString>("refusal");       // the last line on standard error

        const QStringList check = {"--check", "@F@/list.txt"};
        const QStringList harvest = {"--harvest", "@F@/urls.txt"};
        const QString isInput = u"sievra: --%1 %2 is the file --%3 reads; name another file."_s;
        for (const char* form : {"list.txt", "link.txt", "./list.txt", "sub/../list.txt", "hard.txt"})
            QTest::addRow("--check-report names the list as %s", form)
                << check + QStringList{"--check-report", "@F@/"_L1 + QLatin1String(form)}
                << isInput.arg(u"check-report"_s, "@F@/"_L1 + QLatin1String(form), u"check"_s);
        QTest::newRow("--report names the URL list") << harvest + QStringList{"--report", "@F@/urls.txt"}
                                                     << isInput.arg(u"report"_s, u"@F@/urls.txt"_s, u"harvest"_s);
        const QString country = geoFile(u"GeoLite2-Country.mmdb"_s);
        QTest::newRow("--check-report names a database")
            << check + QStringList{"--geoip", country, "--check-report", country}
            << isInput.arg(u"check-report"_s, country, u"geoip"_s);
        QTest::newRow("two reports name one file")
            << harvest + QStringList{"--check", "--report", "@F@/report.tsv", "--check-report", "@F@/./report.tsv"}
            << u"sievra: --report and --check-report name one file, @F@/./report.tsv; name two."_s;

        // An earlier report, then a refusal of each kind.
        const QStringList earlier = check + QStringList{"--check-report", "@F@/checks.tsv"};
        QTest::newRow("out of range") << earlier + QStringList{"--concurrency", "0"}
                                      << u"sievra: --concurrency must be 1 to 4096, not \"0\"."_s;
        QTest::newRow("unknown format") << earlier + QStringList{"--format", "yaml"}
                                        << u"sievra: --format must be text, json or csv, not \"yaml\"."_s;
        QTest::newRow("a database that is none")
            << earlier + QStringList{"--geoip", "@F@/bad.mmdb"}
            << u"sievra: @F@/bad.mmdb is not a MaxMind database: the MaxMind DB file contains invalid metadata"_s;
        QTest::newRow("unknown option") << earlier + QStringList{"--frobnicate"}
                                        << u"sievra: Unknown option 'frobnicate'."_s;
        QTest::newRow("unreachable judge")
            << earlier + QStringList{"--judge", "http://www.deadproxies.com/", "--judge-marker", "MARK"}
            << u"sievra: the judge http://www.deadproxies.com/ cannot be fetched: Connection refused."_s;
        QTest::newRow("report folder missing")
            << harvest + QStringList{"--report", "@F@/none/report.tsv"}
            << u"sievra: cannot write the report @F@/none/report.tsv: No such file or directory"_s;
        QTest::newRow("report in a read-only folder")
            << harvest + QStringList{"--report", "@F@/ro/report.tsv"}
            << u"sievra: cannot write the report @F@/ro/report.tsv: Existing file @F@/ro/report.tsv is not writable"_s;
        // The pool is an output too, opened once every refusal is past; a pool that cannot serve stops the run.
        QTest::newRow("--pool names the list")
            << check + QStringList{"--pool", "@F@/list.txt"} << isInput.arg(u"pool"_s, u"@F@/list.txt"_s, u"check"_s);
        QTest::newRow("a recheck of no pool") << QStringList{"--recheck", "--pool", "@F@/none.sqlite"}
                                              << u"sievra: there is no pool at @F@/none.sqlite; a harvest or a check "
                                                 "makes one."_s;
        QTest::newRow("an export of no pool") << QStringList{"--export", "--pool", "@F@/none.sqlite"}
                                              << u"sievra: there is no pool at @F@/none.sqlite; a harvest or a check "
                                                 "makes one."_s;
        QTest::newRow("sources of no pool, to a report")
            << QStringList{"--sources", "--pool", "@F@/none.sqlite", "--report", "@F@/sources.tsv"}
            << u"sievra: there is no pool at @F@/none.sqlite; a harvest or a check makes one."_s;
        QTest::newRow("a pool that is no database")
            << check + QStringList{"--pool", "@F@/checks.tsv"}
            << u"sievra: cannot open the pool @F@/checks.tsv: file is not a database."_s;
        QTest::newRow("a pool in a folder that is not there")
            << harvest + QStringList{"--pool", "@F@/none/pool.sqlite"}
            << u"sievra: cannot open the pool @F@/none/pool.sqlite: its folder does not exist."_s;
        QTest::newRow("a pool of a later version") << QStringList{"--recheck", "--pool", "@F@/later.sqlite"}
                                                   << u"sievra: the pool @F@/later.sqlite is of version 7, later than "
                                                      "this program knows (5); it is left as it is."_s;
        // A pool not there yet is made by the run's writers, once it is known that they can make it.
        QTest::newRow("a new pool in a read-only folder")
            << harvest + QStringList{"--pool", "@F@/ro/new.sqlite"}
            << u"sievra: cannot make the pool @F@/ro/new.sqlite: its folder cannot be written."_s;
        QTest::newRow("a new pool through a link to nowhere")
            << check + QStringList{"--pool", "@F@/nowhere.sqlite"}
            << u"sievra: cannot open the pool @F@/nowhere.sqlite: it is a link to nothing."_s;
        QTest::newRow("a read-only pool") << check + QStringList{"--pool", "@F@/ro/pool.sqlite"}
                                          << u"sievra: cannot write the pool @F@/ro/pool.sqlite: it is read-only."_s;
        QTest::newRow("new report in a read-only folder")
            << harvest + QStringList{"--report", "@F@/ro/new.tsv"}
            << u"sievra: cannot write the report @F@/ro/new.tsv: Read-only file system"_s;
    }

    void badInput_everyFileAsItWas()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, refusal);

        const QString folder = QDir(m_home->path()).filePath(u"files"_s);
        const QDir files(folder);
        QVERIFY(writeFile(files.filePath(u"list.txt"_s), "127.0.0.21:8888\n"));
        QVERIFY(writeFile(files.filePath(u"urls.txt"_s), "http://www.proxyfeed.com/index.html\n"));
        QVERIFY(writeFile(files.filePath(u"report.tsv"_s), "an earlier source report\n"));
        QVERIFY(writeFile(files.filePath(u"checks.tsv"_s), "an earlier check report\n"));
        QVERIFY(writeFile(files.filePath(u"bad.mmdb"_s), "not a database\n"));
        QVERIFY(writeFile(files.filePath(u"ro/report.tsv"_s), "an earlier report where nothing can be written\n"));
        // A pool without tables yet, and one that a later program wrote.
        QVERIFY(writeFile(files.filePath(u"ro/pool.sqlite"_s), QByteArray()));
        QVERIFY(run(u"sqlite3"_s, {files.filePath(u"later.sqlite"_s), u"PRAGMA user_version = 7"_s}));
        QVERIFY(files.mkpath(u"sub"_s));
        QVERIFY(QFile::link(files.filePath(u"list.txt"_s), files.filePath(u"link.txt"_s)));
        QVERIFY(QFile::link(files.filePath(u"none/pool.sqlite"_s), files.filePath(u"nowhere.sqlite"_s)));
        QVERIFY(::link(qPrintable(files.filePath(u"list.txt"_s)), qPrintable(files.filePath(u"hard.txt"_s))) == 0);
        QVERIFY(run(u"mount"_s, {"-o", "bind,ro", files.filePath(u"ro"_s), files.filePath(u"ro"_s)}));
        m_mounts << files.filePath(u"ro"_s);
        const QMap<QString, QByteArray> before = snapshot(folder);
        const QMap<QString, QByteArray> countryBefore = snapshot(QFileInfo(geoFile(u"GeoLite2-Country.mmdb"_s)).path());

        for (QString& argument : arguments)
            argument.replace("@F@"_L1, folder);
        const Run run = runCommand(arguments);
        QCOMPARE(run.status, 1);
        const QStringList told = notices(run);
        QCOMPARE(told.value(told.size() - 1), QString(refusal).replace("@F@"_L1, folder));
        QCOMPARE(told.count(told.last()), 1);
        QVERIFY(run.paths.isEmpty());
        QCOMPARE(snapshot(folder), before);
        QCOMPARE(snapshot(QFileInfo(geoFile(u"GeoLite2-Country.mmdb"_s)).path()), countryBefore);
        // Nothing of a run is left in the program's folders either: no list, no page, no claim on a stamp.
        QCOMPARE(snapshot(UserFolders::outputFolder()), (QMap<QString, QByteArray>()));
        QCOMPARE(snapshot(UserFolders::dataFolder()), (QMap<QString, QByteArray>()));
        QVERIFY(!QFileInfo::exists(QDir(UserFolders::baseFolder()).filePath(u"pool.sqlite"_s)));
    }

    // Proxies that send without end, or more than any judge's page, 128 of them beside working ones: none is
    // working, and the check's own peak memory does not grow with what they send.
    void check_hostileProxies_neverWorkingAndBounded()
    {
        const QByteArray marker = FakeWeb::judgeMarker.toLatin1();
        const QByteArray padding(qsizetype(64) * 1024, 'x');
        const QList<FakeReply> kinds = {
            FakeReply::endless("HTTP/1.0 200 OK\r\n\r\n" + marker + "\n", padding), // the marker, then no end
            FakeReply::endless("HTTP/1.0 200 OK\r\nX-Padding: ", padding),          // a head without end
            FakeReply::whole("HTTP/1.0 200 OK\r\nContent-Length: 300000\r\n\r\n" + marker +
                             QByteArray(300000 - marker.size(), 'x')), // whole, but past the limit
        };
        std::vector<std::unique_ptr<FakeHttpServer>> hostile;
        QByteArray list = "127.0.0.21:8888\n127.0.0.24:1080\n";
        for (int i = 0; i < 128; ++i) {
            hostile.push_back(std::make_unique<FakeHttpServer>());
            hostile.back()->setDefaultReply(kinds[i % kinds.size()]);
            QVERIFY(hostile.back()->listen(QHostAddress(u"127.0.0.30"_s), quint16(9000 + i)));
            list += "127.0.0.30:" + QByteArray::number(9000 + i) + '\n';
        }
        QVERIFY(writeFile(listPath(), list));
        const QString reportPath = QDir(m_home->path()).filePath(u"checks.tsv"_s);
        const QString peakPath = QDir(m_home->path()).filePath(u"peak.txt"_s);
        // GNU time reads the program's own peak as it reaps it.
        const Run run = runCommand({"--check", listPath(), "--check-report", reportPath, "--judge", FakeWeb::judge,
                                    "--judge-marker", FakeWeb::judgeMarker, "--check-timeout", "5"},
                                   {}, {"time", "-f", "%M", "-o", peakPath});
        QCOMPARE(run.status, 0);
        QCOMPARE(run.lines, (QStringList{"127.0.0.21:8888", "127.0.0.24:1080"}));
        const QStringList rows = checkReport(reportPath);
        QCOMPARE(rows.size(), 130);
        for (const QString& row : rows.mid(2))
            QVERIFY2(row.section(u'\t', 2, 2) == "liar"_L1, qPrintable(row));
        bool number = false;
        const long peakKilobytes = QString::fromLatin1(readFile(peakPath)).trimmed().toLong(&number);
        QVERIFY2(number, readFile(peakPath).constData());
        qInfo("the check's peak: %ld kB", peakKilobytes);
#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
        QVERIFY2(peakKilobytes < 300L * 1024, qPrintable(QString::number(peakKilobytes)));
#endif
    }

    // The check's list as records for other programs, with where each proxy and its exit are. Times vary, so each
    // first_byte_ms must be a number and is compared as 0.
    void checkRecords_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("usualPlace"); // the test databases' folder bound over /var/lib/GeoIP
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QStringList>("told");

        QTest::newRow("json, both databases named")
            << QStringList{"--format", "json",
                           "--geoip",  "@GEO@/GeoLite2-Country.mmdb",
                           "--geoip",  "@GEO@/dbip-asn-lite.mmdb"}
            << false
            << QByteArray(
                   "[\n"
                   "{\"address\":\"127.0.0.21\",\"port\":8888,\"protocols\":[\"http\",\"connect\"],\"anonymity\":"
                   "\"anonymous\",\"first_byte_ms\":0,\"seen_address\":\"127.0.0.41\",\"country\":\"DE\",\"asn\":64501,"
                   "\"organization\":\"Rheinnetz "
                   "GmbH\",\"exit_country\":\"CH\",\"exit_asn\":64511,\"exit_organization\":\"Zürich Netz "
                   "AG\",\"stated_scheme\":null,\"user\":null,\"password\":null},\n"
                   "{\"address\":\"127.0.0.22\",\"port\":8888,\"protocols\":[\"http\",\"connect\"],\"anonymity\":"
                   "\"transparent\",\"first_byte_ms\":0,\"seen_address\":\"127.0.0.42\",\"country\":\"FR\",\"asn\":"
                   "64502,\"organization\":\"Kanal \\\"Sieben\\\", "
                   "S.A.\",\"exit_country\":\"SE\",\"exit_asn\":64512,\"exit_organization\":\"Nordvik "
                   "AB\",\"stated_scheme\":null,\"user\":null,\"password\":null},\n"
                   "{\"address\":\"127.0.0.23\",\"port\":8888,\"protocols\":[\"http\",\"connect\"],\"anonymity\":"
                   "\"elite\",\"first_byte_ms\":0,\"seen_address\":\"127.0.0.43\",\"country\":null,\"asn\":64503,"
                   "\"organization\":\"Polder Hosting "
                   "B.V.\",\"exit_country\":\"JP\",\"exit_asn\":64513,\"exit_organization\":\"Sakura Backbone "
                   "K.K.\",\"stated_scheme\":null,\"user\":null,\"password\":null},\n"
                   "{\"address\":\"127.0.0.24\",\"port\":1080,\"protocols\":[\"socks5\"],\"anonymity\":\"elite\","
                   "\"first_byte_ms\":0,\"seen_address\":\"127.0.0.44\",\"country\":\"US\",\"asn\":64504,"
                   "\"organization\":\"Prairie Fiber "
                   "LLC\",\"exit_country\":\"CA\",\"exit_asn\":64514,\"exit_organization\":\"Maple Exchange "
                   "Inc.\",\"stated_scheme\":null,\"user\":null,\"password\":null},\n"
                   "{\"address\":\"127.0.0.25\",\"port\":1080,\"protocols\":[\"socks5\",\"socks4\"],\"anonymity\":"
                   "\"elite\",\"first_byte_ms\":0,\"seen_address\":\"127.0.0.45\",\"country\":null,\"asn\":null,"
                   "\"organization\":null,\"exit_country\":\"CA\",\"exit_asn\":64514,\"exit_organization\":\"Maple "
                   "Exchange Inc.\",\"stated_scheme\":null,\"user\":null,\"password\":null}\n"
                   "]\n")
            << QStringList{"proxies: 5 working of 6 checked"};
        // The folder also holds a file that is no database and one of another type, both passed over.
        QTest::newRow("csv, the databases of the usual places")
            << QStringList{"--format", "csv"} << true
            << QByteArray(
                   "address,port,protocols,anonymity,first_byte_ms,seen_address,country,asn,organization,exit_country,"
                   "exit_asn,exit_organization,stated_scheme,user,password\r\n"
                   "127.0.0.21,8888,\"http,connect\",anonymous,0,127.0.0.41,DE,64501,Rheinnetz GmbH,CH,64511,Zürich "
                   "Netz "
                   "AG,,,\r\n"
                   "127.0.0.22,8888,\"http,connect\",transparent,0,127.0.0.42,FR,64502,\"Kanal \"\"Sieben\"\", "
                   "S.A.\",SE,"
                   "64512,Nordvik AB,,,\r\n"
                   "127.0.0.23,8888,\"http,connect\",elite,0,127.0.0.43,,64503,Polder Hosting B.V.,JP,64513,Sakura "
                   "Backbone K.K.,,,\r\n"
                   "127.0.0.24,1080,socks5,elite,0,127.0.0.44,US,64504,Prairie Fiber LLC,CA,64514,Maple Exchange "
                   "Inc.,,,\r\n"
                   "127.0.0.25,1080,\"socks5,socks4\",elite,0,127.0.0.45,,,,CA,64514,Maple Exchange Inc.,,,\r\n")
            << QStringList{"proxies: 5 working of 6 checked"};
        QTest::newRow("json without a database")
            << QStringList{"--format", "json"} << false
            << QByteArray(
                   "[\n"
                   "{\"address\":\"127.0.0.21\",\"port\":8888,\"protocols\":[\"http\",\"connect\"],\"anonymity\":"
                   "\"anonymous\",\"first_byte_ms\":0,\"seen_address\":\"127.0.0.41\",\"country\":null,\"asn\":null,"
                   "\"organization\":null,\"exit_country\":null,\"exit_asn\":null,\"exit_organization\":null,\"stated_"
                   "scheme\":null,\"user\":null,\"password\":null},\n"
                   "{\"address\":\"127.0.0.22\",\"port\":8888,\"protocols\":[\"http\",\"connect\"],\"anonymity\":"
                   "\"transparent\",\"first_byte_ms\":0,\"seen_address\":\"127.0.0.42\",\"country\":null,\"asn\":null,"
                   "\"organization\":null,\"exit_country\":null,\"exit_asn\":null,\"exit_organization\":null,\"stated_"
                   "scheme\":null,\"user\":null,\"password\":null},\n"
                   "{\"address\":\"127.0.0.23\",\"port\":8888,\"protocols\":[\"http\",\"connect\"],\"anonymity\":"
                   "\"elite\",\"first_byte_ms\":0,\"seen_address\":\"127.0.0.43\",\"country\":null,\"asn\":null,"
                   "\"organization\":null,\"exit_country\":null,\"exit_asn\":null,\"exit_organization\":null,\"stated_"
                   "scheme\":null,\"user\":null,\"password\":null},\n"
                   "{\"address\":\"127.0.0.24\",\"port\":1080,\"protocols\":[\"socks5\"],\"anonymity\":\"elite\","
                   "\"first_byte_ms\":0,\"seen_address\":\"127.0.0.44\",\"country\":null,\"asn\":null,\"organization\":"
                   "null,\"exit_country\":null,\"exit_asn\":null,\"exit_organization\":null,\"stated_scheme\":null,"
                   "\"user\":null,\"password\":null},\n"
                   "{\"address\":\"127.0.0.25\",\"port\":1080,\"protocols\":[\"socks5\",\"socks4\"],\"anonymity\":"
                   "\"elite\",\"first_byte_ms\":0,\"seen_address\":\"127.0.0.45\",\"country\":null,\"asn\":null,"
                   "\"organization\":null,\"exit_country\":null,\"exit_asn\":null,\"exit_organization\":null,\"stated_"
                   "scheme\":null,\"user\":null,\"password\":null}\n"
                   "]\n")
            << QStringList{"sievra: no country or ASN database: put GeoLite2-Country.mmdb and GeoLite2-ASN.mmdb (or "
                           "DB-IP's dbip-country-lite.mmdb and dbip-asn-lite.mmdb) in /usr/share/GeoIP or "
                           "/var/lib/GeoIP, or name them with --geoip FILE; the country and network fields stay empty.",
                           "proxies: 5 working of 6 checked"};
    }

    void checkRecords()
    {
        QFETCH(QStringList, options);
        QFETCH(bool, usualPlace);
        QFETCH(QByteArray, list);
        QFETCH(QStringList, told);

        if (usualPlace) {
            QVERIFY(run(u"mount"_s, {u"--bind"_s, qEnvironmentVariable("SIEVRA_E2E_GEOIP"), u"/var/lib/GeoIP"_s}));
            m_mounts << u"/var/lib/GeoIP"_s;
        }
        for (QString& option : options)
            option = withGeo(option);
        QVERIFY(writeFile(listPath(), "127.0.0.21:8888 127.0.0.22:8888 127.0.0.23:8888 127.0.0.24:1080 "
                                      "127.0.0.25:1080 127.0.0.29:8080\n"));
        const Run run = runCommand(
            QStringList{"--check", listPath(), "--judge", FakeWeb::judge, "--judge-marker", FakeWeb::judgeMarker} +
            options);
        QCOMPARE(run.status, 0);
        QCOMPARE(notices(run), told);
        QCOMPARE(run.paths.size(), 1);
        const QString path = run.paths.first();
        QVERIFY2(path.endsWith(u'.' + options.at(1)), qPrintable(path));
        QCOMPARE(QFileInfo(path).fileName().section(u'-', 0, 0), u"5"_s);
        QCOMPARE(withTimesZeroed(readFile(path), options.at(1) == "json"_L1), list);
    }

    // A harvest, then a check of what it found; the source report tells the working proxies of each source.
    // Many pages of one host: over HTTP/1.1 no more connections than pages in flight, each kept for many requests;
    // over https one HTTP/2 connection for them all. Read from nginx's own log.
    void manyPagesOfOneHost_keepTheirConnections_data()
    {
        QTest::addColumn<QString>("site");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<int>("mostConnections");
        QTest::newRow("http") << u"http://www.secureproxies.com"_s << u"80"_s << u"HTTP/1.1"_s << 4;
        QTest::newRow("https") << u"https://www.secureproxies.com"_s << u"443"_s << u"HTTP/2.0"_s << 1;
    }

    void manyPagesOfOneHost_keepTheirConnections()
    {
        QFETCH(QString, site);
        QFETCH(QString, port);
        QFETCH(QString, protocol);
        QFETCH(int, mostConnections);
        const QString log = qEnvironmentVariable("SIEVRA_E2E_NGINX_LOG");
        QVERIFY2(!log.isEmpty(), "the suite runs without its nginx");
        QVERIFY(QFile::resize(log, 0)); // nginx appends: what follows is this harvest's
        QStringList urls;
        for (int page = 0; page < 60; ++page)
            urls << site + "/many/"_L1 + QString::number(page);
        const Run run = runProgram(urls, {"--threads", "4"});
        QCOMPARE(run.status, 0);
        // Every page gives the same three: the list holds each once.
        QCOMPARE(run.lines, (QStringList{"10.3.0.1:3128", "10.3.0.2:8080", "10.3.0.3:80"}));

        QSet<QString> connections;
        int requests = 0;
        for (const QString& line : QString::fromLatin1(readFile(log)).split(u'\n', Qt::SkipEmptyParts)) {
            const QStringList fields = line.split(u' ');
            QCOMPARE(fields.size(), 7);
            if (!fields[6].startsWith("/many/"_L1))
                continue;
            ++requests;
            QCOMPARE(fields[0], port);
            QCOMPARE(fields[3], protocol);
            connections.insert(fields[1]);
            // Compressed where the server compresses: the page went as gzip.
            if (port == "443"_L1)
                QVERIFY2(fields[5] != "-"_L1, qPrintable(line));
        }
        QCOMPARE(requests, 60);
        QVERIFY2(connections.size() <= mostConnections, qPrintable(QString::number(connections.size())));
    }

    void harvestThenCheck()
    {
        const QString list = u"http://www.checkedproxies.com/list.html"_s;
        const QString socks = u"http://www.checkedproxies.com/socks.html"_s;
        const QString reportPath = QDir(m_home->path()).filePath(u"report.tsv"_s);
        const QString checksPath = QDir(m_home->path()).filePath(u"checks.tsv"_s);
        QVERIFY(writeFile(listPath(), (list + '\n'_L1 + socks + '\n'_L1).toUtf8()));
        const Run run = runCommand({"--harvest", listPath(), "--threads", "2", "--check", "--judge", FakeWeb::judge,
                                    "--judge-marker", FakeWeb::judgeMarker, "--report", reportPath, "--check-report",
                                    checksPath, "--format", "csv", "--geoip", geoFile(u"GeoLite2-Country.mmdb"_s),
                                    "--geoip", geoFile(u"dbip-asn-lite.mmdb"_s)});
        QCOMPARE(run.status, 0);
        QCOMPARE(run.paths.size(), 2);
        // Both sources' proxies, in page order; the check lists each working one once, with the sources that gave it.
        QCOMPARE(linesOf(QFileInfo(run.paths.first()).fileName()), eachOnce(scannedLines({list, socks})));
        QVERIFY(run.paths.last().endsWith(".csv"_L1));
        QCOMPARE(withTimesZeroed(readFile(run.paths.last()), false),
                 "address,port,protocols,anonymity,first_byte_ms,seen_address,country,asn,organization,exit_country,"
                 "exit_asn,exit_organization,stated_scheme,user,password,sources\r\n"
                 "127.0.0.21,8888,\"http,connect\",anonymous,0,127.0.0.41,DE,64501,Rheinnetz GmbH,CH,64511,Zürich Netz "
                 "AG,,,,http://www.checkedproxies.com/list.html http://www.checkedproxies.com/socks.html\r\n"
                 "127.0.0.24,1080,socks5,elite,0,127.0.0.44,US,64504,Prairie Fiber LLC,CA,64514,Maple Exchange "
                 "Inc.,,,,http://www.checkedproxies.com/socks.html\r\n"_ba);
        QCOMPARE(notices(run),
                 (QStringList{"sources: 2 gave proxies, 0 gave none, 0 failed", "proxies: 2 working of 4 checked"}));
        QStringList sources = QString::fromUtf8(readFile(reportPath)).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(sources.takeFirst(), u"url\tfinal url\toutcome\tstatus\tbytes\tproxies\tworking\tms\tnew"_s);
        for (QString& line : sources)
            line = line.section(u'\t', 0, 1) + u'\t' + line.section(u'\t', 5, 6);
        QCOMPARE(sources, (QStringList{list + '\t'_L1 + list + "\t3\t1"_L1, socks + '\t'_L1 + socks + "\t2\t2"_L1}));
        const QStringList checks = checkReport(checksPath);
        QCOMPARE(checks.size(), 4);
        QCOMPARE(checks.first().section(u'\t', 15),
                 u"http://www.checkedproxies.com/list.html http://www.checkedproxies.com/socks.html"_s);
    }

    // Eight harvests, three checks and two rechecks of one pool started within one second in a fresh home, and a
    // window opened meanwhile: each claims a stamp of its own, so each writes what it would alone, under a name no
    // other run has, and the pool loses no row of any.
    void overlappingRuns_eachKeepsItsOwn()
    {
        const QStringList sources = {"http://www.proxyfeed.com/more.html", "http://www.rawproxies.net/fresh.txt"};
        const QString harvestList = QDir(m_home->path()).filePath(u"harvest.txt"_s);
        const QString checkList = QDir(m_home->path()).filePath(u"check.txt"_s);
        QVERIFY(writeFile(harvestList, (sources.join(u'\n') + u'\n').toUtf8()));
        QVERIFY(writeFile(checkList, "127.0.0.24:1080 127.0.0.21:8888\n"));
        QStringList harvested = scannedLines(sources);
        harvested.sort();
        const QStringList checked = {"127.0.0.24:1080", "127.0.0.21:8888"};
        // The pool the rechecks read is made beforehand, from a home of its own.
        const QString pool = QDir(m_home->path()).filePath(u"pool.sqlite"_s);
        const QStringList judge = {"--judge", FakeWeb::judge, "--judge-marker", FakeWeb::judgeMarker};
        {
            const TestHome elsewhere;
            QCOMPARE(runCommand(QStringList{"--check", checkList, "--pool", pool} + judge).status, 0);
        }
        QVERIFY(!QFileInfo::exists(UserFolders::makerFolder()));

        // Long time-outs: the window's claim below holds up the fake web until it has a second of its own.
        const QStringList harvest = {"--harvest", harvestList, "--threads", "2", "--timeout", "25", "--pool", pool};
        const QStringList check = QStringList{"--check", checkList, "--check-timeout", "40", "--pool", pool} + judge;
        const QStringList recheck = QStringList{"--recheck", "--all", "--check-timeout", "40", "--pool", pool} + judge;
        QTest::qWait(int(1000 - QDateTime::currentMSecsSinceEpoch() % 1000));
        std::vector<std::unique_ptr<QProcess>> programs;
        QMap<qint64, int> startsPerSecond;
        for (int i = 0; i < 13; ++i) {
            programs.push_back(startCommand(i < 8 ? harvest : i < 11 ? check : recheck));
            ++startsPerSecond[QDateTime::currentSecsSinceEpoch()];
        }
        // Without the claims, runs started in one second would share its stamp.
        QVERIFY(*std::max_element(startsPerSecond.begin(), startsPerSecond.end()) >= 2);
        openWindow({}, 1);

        QSet<QString> stamps;
        for (size_t i = 0; i < programs.size(); ++i) {
            const Run run = finishCommand(*programs[i]);
            QCOMPARE(run.status, 0);
            QCOMPARE(run.paths.size(), 1);
            QStringList lines = run.lines;
            if (i < 8)
                lines.sort();
            QCOMPARE(lines, i < 8 ? harvested : checked);
            stamps << QFileInfo(run.paths.first()).fileName().section(u'-', 4, 4);
        }
        QCOMPARE(stamps.size(), 13);
        QCOMPARE(outputFiles().size(), 13);
        // Every harvest's two pages and each proxy they gave, once a run that reads the pool has taken in those that
        // waited; the first check's two, and two for each run since.
        QCOMPARE(finishCommand(*startCommand({"--sources", "--pool", pool})).status, 0);
        QCOMPARE(poolCount(pool, "SELECT count(*) FROM pages_waiting"), 0);
        QCOMPARE(poolCount(pool, "SELECT count(*) FROM harvests"), 8);
        QCOMPARE(poolCount(pool, "SELECT count(*) FROM fetches"), 16);
        QCOMPARE(poolCount(pool, "SELECT count(DISTINCT harvest_id) FROM fetches"), 8);
        const int sightingsOfOne = poolCount(pool, "SELECT sum(length(proxy_ids)) / 8 FROM fetches "
                                                   "WHERE harvest_id = (SELECT min(id) FROM harvests)");
        QVERIFY(sightingsOfOne > 0);
        QCOMPARE(poolCount(pool, "SELECT sum(length(proxy_ids)) / 8 FROM fetches"), 8 * sightingsOfOne);
        QCOMPARE(poolCount(pool, "SELECT count(*) FROM checks WHERE outcome = 'working'"), 2 + 5 * 2);
        checkOutputFiles();
        QCOMPARE(m_dialogs->count(), 0);
        // The runs' folders went with them, but for the empty marks of those that ended within their stamp's second;
        // the window's stays, under a stamp of its own.
        const QDir data(UserFolders::dataFolder());
        QStringList runFolders = data.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        runFolders.removeIf(
            [&](const QString& name) { return stamps.contains(name) && QDir(data.filePath(name)).isEmpty(); });
        QCOMPARE(runFolders.size(), 1);
        QVERIFY(!stamps.contains(runFolders.first()));
    }

    // A check's results reach the pool while it goes: one killed outright, while a tarpit holds its last check,
    // leaves what it found and the list it was given.
    void pool_checkKilledMidway_keepsWhatItFound()
    {
        QVERIFY(writeFile(listPath(), "127.0.0.28:8080\n127.0.0.24:1080\n"));
        const std::unique_ptr<QProcess> check =
            startCommand({"--check", listPath(), "--judge", FakeWeb::judge, "--judge-marker", FakeWeb::judgeMarker,
                          "--check-timeout", "60"});
        const auto exportedNow = [this](const QStringList& options) {
            const Run run = runCommand(QStringList{"--export"} + options);
            for (const QString& path : run.paths)
                QFile::remove(path);
            return run.status == 0 ? run.lines : QStringList();
        };
        QTRY_COMPARE_WITH_TIMEOUT(exportedNow({}), QStringList{"127.0.0.24:1080"}, 15000);
        QCOMPARE(check->state(), QProcess::Running);
        check->kill();
        QVERIFY(check->waitForFinished());
        QCOMPARE(exportedNow({"--all"}), (QStringList{"127.0.0.24:1080", "127.0.0.28:8080"}));
    }

    // A harvest's pages reach the pool while it goes: one killed outright, while a tarpit holds its last page,
    // leaves the pages it had read.
    void pool_harvestKilledMidway_keepsThePagesRead()
    {
        const QString host = u"www.checkedproxies.com"_s;
        m_web->setReply(host, u"/read.html"_s, FakeReply::page("127.0.0.21:8888 127.0.0.61:8080"));
        m_web->setReply(host, u"/held.html"_s, FakeReply::keepOpenAfter("HTTP/1.0 200 OK\r\n\r\n127.0.0.62:8080\n"));
        QVERIFY(writeFile(listPath(),
                          "http://www.checkedproxies.com/read.html\nhttp://www.checkedproxies.com/held.html\n"));
        const std::unique_ptr<QProcess> harvest = startCommand({"--harvest", listPath(), "--timeout", "25"});
        const auto exportedNow = [this] {
            const Run run = runCommand({"--export", "--all"});
            for (const QString& path : run.paths)
                QFile::remove(path);
            return run.status == 0 ? run.lines : QStringList();
        };
        QTRY_COMPARE_WITH_TIMEOUT(exportedNow(), (QStringList{"127.0.0.21:8888", "127.0.0.61:8080"}), 15000);
        QCOMPARE(harvest->state(), QProcess::Running);
        harvest->kill();
        QVERIFY(harvest->waitForFinished());
        QCOMPARE(exportedNow(), (QStringList{"127.0.0.21:8888", "127.0.0.61:8080"}));
    }

    // A harvest's pages wait in the pool for the next run that reads or writes its proxies: one that cannot write
    // the pool answers without them, says so and leaves the file as it was; the first that can takes them in.
    void pool_readOnly_answersWithoutWaitingPages()
    {
        const QString host = u"www.checkedproxies.com"_s;
        m_web->setReply(host, u"/waiting.html"_s, FakeReply::page("127.0.0.21:8888 127.0.0.61:8080"));
        const QString folder = QDir(m_home->path()).filePath(u"pooled"_s);
        QVERIFY(QDir().mkpath(folder));
        const QString pool = QDir(folder).filePath(u"pool.sqlite"_s);
        Run result = runProgram({"http://"_L1 + host + "/waiting.html"_L1}, {"--pool", pool});
        QCOMPARE(result.status, 0);
        QVERIFY(QFile::remove(result.paths.first()));
        QCOMPARE(poolCount(pool, "SELECT count(*) FROM pages_waiting"), 1);

        QVERIFY(run(u"mount"_s, {"-o", "bind,ro", folder, folder}));
        m_mounts << folder;
        const QMap<QString, QByteArray> before = snapshot(folder);
        result = runCommand({"--export", "--all", "--pool", pool});
        QCOMPARE(result.status, 2);
        QCOMPARE(notices(result), (QStringList{"sievra: the pool "_L1 + pool +
                                                   " cannot be written here, so the harvests' pages waiting in it (1) "
                                                   "are not in this answer."_L1,
                                               u"sievra: no proxy of the pool matches."_s}));
        QCOMPARE(snapshot(folder), before);
        QVERIFY(run(u"umount"_s, {m_mounts.takeLast()}));

        result = runCommand({"--export", "--all", "--pool", pool});
        QCOMPARE(result.status, 0);
        QCOMPARE(result.lines, (QStringList{"127.0.0.21:8888", "127.0.0.61:8080"}));
        QCOMPARE(poolCount(pool, "SELECT count(*) FROM pages_waiting"), 0);
    }

    // The pool over two harvests and checks two hours apart, in which one proxy dies and one comes back: what each
    // export filter and --sources give after each, then a recheck of exactly what is due. The runs' clock is set,
    // so every time in the pool is known.
    void pool_twoHarvestsAndChecks_exportsAndSourcesAfterEach()
    {
        const QString host = u"www.checkedproxies.com"_s;
        const QString first = "http://"_L1 + host + "/pool-a.html"_L1;
        const QString second = "http://"_L1 + host + "/pool-b.html"_L1;
        QVERIFY(writeFile(listPath(), (first + u'\n' + second + u'\n').toUtf8()));
        // The suite's own proxies answer every request as the judge would, from their own addresses.
        std::map<QString, std::unique_ptr<FakeHttpServer>> own;
        const auto start = [&own](const QString& address) {
            auto proxy = std::make_unique<FakeHttpServer>();
            proxy->setDefaultReply(
                FakeReply::page(FakeWeb::judgeMarker.toLatin1() + "\nREMOTE_ADDR = " + address.toLatin1() + "\n"));
            QVERIFY(proxy->listen(QHostAddress(address), 8080));
            own[address] = std::move(proxy);
        };
        start(u"127.0.0.61"_s);
        start(u"127.0.0.62"_s);
        const QStringList check = {"--check",
                                   "--judge",
                                   FakeWeb::judge,
                                   "--judge-marker",
                                   FakeWeb::judgeMarker,
                                   "--check-timeout",
                                   "2",
                                   "--threads",
                                   "2",
                                   "--geoip",
                                   geoFile(u"GeoLite2-Country.mmdb"_s),
                                   "--geoip",
                                   geoFile(u"dbip-asn-lite.mmdb"_s)};
        const QString t0 = u"2026-12-06T10:00:00Z"_s;
        const QString t2 = u"2026-12-06T12:00:00Z"_s;

        // First: every proxy works but 127.0.0.63, which nothing serves yet.
        m_web->setReply(host, u"/pool-a.html"_s, FakeReply::page("127.0.0.21:8888 127.0.0.61:8080 127.0.0.62:8080"));
        m_web->setReply(host, u"/pool-b.html"_s, FakeReply::page("127.0.0.24:1080\n127.0.0.63:8080"));
        Run run = runAt(t0, QStringList{"--harvest", listPath()} + check);
        QCOMPARE(run.status, 0);
        for (const QString& path : run.paths)
            QVERIFY(QFile::remove(path));
        const QString a = u"sources=http://www.checkedproxies.com/pool-a.html"_s;
        const QString b = u"sources=http://www.checkedproxies.com/pool-b.html"_s;
        const QString once = u"seen 2026-12-06T10:00:00Z-2026-12-06T10:00:00Z checked 2026-12-06T10:00:00Z"_s;
        QCOMPARE(exported(t0, {"--all"}),
                 (QStringList{"127.0.0.21:8888 DE>CH http,connect anonymous " + once +
                                  " worked 2026-12-06T10:00:00Z 1/1 100.0 streak 1 " + a,
                              "127.0.0.24:1080 US>CA socks5 elite " + once +
                                  " worked 2026-12-06T10:00:00Z 1/1 100.0 "
                                  "streak 1 " +
                                  b,
                              "127.0.0.61:8080 NL>NL http elite " + once +
                                  " worked 2026-12-06T10:00:00Z 1/1 100.0 "
                                  "streak 1 " +
                                  a,
                              "127.0.0.62:8080 DE>DE http elite " + once +
                                  " worked 2026-12-06T10:00:00Z 1/1 100.0 "
                                  "streak 1 " +
                                  a,
                              "127.0.0.63:8080 US> - - " + once + " worked - 1/0 0.0 streak -1 " + b}));
        const QList<std::pair<QStringList, QStringList>> afterFirst = {
            {{}, {"127.0.0.21", "127.0.0.24", "127.0.0.61", "127.0.0.62"}},
            {{"--min-uptime", "50"}, {"127.0.0.21", "127.0.0.24", "127.0.0.61", "127.0.0.62"}},
            {{"--all", "--min-uptime", "0"}, {"127.0.0.21", "127.0.0.24", "127.0.0.61", "127.0.0.62", "127.0.0.63"}},
            {{"--country", "de"}, {"127.0.0.21", "127.0.0.62"}},
            {{"--exit-country", "CA,NL"}, {"127.0.0.24", "127.0.0.61"}},
            {{"--country", "DE", "--exit-country", "CH"}, {"127.0.0.21"}},
            {{"--protocol", "socks5"}, {"127.0.0.24"}},
            {{"--anonymity", "elite"}, {"127.0.0.24", "127.0.0.61", "127.0.0.62"}},
            {{"--anonymity", "anonymous"}, {"127.0.0.21", "127.0.0.24", "127.0.0.61", "127.0.0.62"}},
            {{"--max-ms", "0"}, {}},
        };
        for (const auto& [filter, listed] : afterFirst)
            QCOMPARE(exportedAddresses(t0, filter), listed);
        QCOMPARE(sourcesAt(t0),
                 (QStringList{first + "\t1\t2026-12-06T10:00:00Z\tok\t3\t3\t3\t3\t3\t2026-12-06T10:00:00Z"_L1,
                              second + "\t1\t2026-12-06T10:00:00Z\tok\t2\t2\t2\t1\t1\t2026-12-06T10:00:00Z"_L1}));

        // Two hours on: 127.0.0.62 is gone, 127.0.0.63 is back, and the second page names a new proxy and one of the
        // first page's, which it gives though the list has it from the first.
        own.erase(u"127.0.0.62"_s);
        start(u"127.0.0.63"_s);
        m_web->setReply(host, u"/pool-b.html"_s,
                        FakeReply::page("127.0.0.24:1080\n127.0.0.63:8080\n127.0.0.29:8080\n127.0.0.21:8888"));
        run = runAt(t2, QStringList{"--harvest", listPath()} + check);
        QCOMPARE(run.status, 0);
        for (const QString& path : run.paths)
            QVERIFY(QFile::remove(path));
        const QString twice = u"seen 2026-12-06T10:00:00Z-2026-12-06T12:00:00Z checked 2026-12-06T12:00:00Z"_s;
        QCOMPARE(
            exported(t2, {"--all"}),
            (QStringList{"127.0.0.21:8888 DE>CH http,connect anonymous " + twice +
                             " worked 2026-12-06T12:00:00Z 2/2 100.0 streak 2 " + a +
                             " http://www.checkedproxies.com/pool-b.html",
                         "127.0.0.24:1080 US>CA socks5 elite " + twice +
                             " worked 2026-12-06T12:00:00Z 2/2 100.0 "
                             "streak 2 " +
                             b,
                         "127.0.0.29:8080 > - - seen 2026-12-06T12:00:00Z-2026-12-06T12:00:00Z checked "
                         "2026-12-06T12:00:00Z worked - 1/0 0.0 streak -1 " +
                             b,
                         "127.0.0.61:8080 NL>NL http elite " + twice +
                             " worked 2026-12-06T12:00:00Z 2/2 100.0 "
                             "streak 2 " +
                             a,
                         "127.0.0.62:8080 DE> - - " + twice + " worked 2026-12-06T10:00:00Z 2/1 50.0 streak -1 " + a,
                         "127.0.0.63:8080 US>US http elite " + twice +
                             " worked 2026-12-06T12:00:00Z 2/1 50.0 "
                             "streak 1 " +
                             b}));
        const QList<std::pair<QStringList, QStringList>> afterSecond = {
            {{}, {"127.0.0.21", "127.0.0.24", "127.0.0.61", "127.0.0.63"}},
            {{"--alive", "--min-uptime", "60"}, {"127.0.0.21", "127.0.0.24", "127.0.0.61"}},
            {{"--all", "--min-uptime", "50"}, {"127.0.0.21", "127.0.0.24", "127.0.0.61", "127.0.0.62", "127.0.0.63"}},
            {{"--country", "DE"}, {"127.0.0.21"}},
            {{"--all", "--country", "DE"}, {"127.0.0.21", "127.0.0.62"}},
            {{"--exit-country", "US"}, {"127.0.0.63"}},
            {{"--protocol", "http,socks4"}, {"127.0.0.21", "127.0.0.61", "127.0.0.63"}},
            {{"--anonymity", "elite"}, {"127.0.0.24", "127.0.0.61", "127.0.0.63"}},
            {{"--max-ms", "60000"}, {"127.0.0.21", "127.0.0.24", "127.0.0.61", "127.0.0.63"}},
        };
        for (const auto& [filter, listed] : afterSecond)
            QCOMPARE(exportedAddresses(t2, filter), listed);
        QCOMPARE(sourcesAt(t2),
                 (QStringList{second + "\t2\t2026-12-06T12:00:00Z\tok\t4\t4\t1\t3\t2\t2026-12-06T12:00:00Z"_L1,
                              first + "\t2\t2026-12-06T12:00:00Z\tok\t3\t3\t0\t2\t1\t2026-12-06T10:00:00Z"_L1}));

        // A recheck a minute before the working ones fall due finds nothing; at their time exactly those four.
        const QStringList recheck = {
            "--recheck", "--judge", FakeWeb::judge, "--judge-marker", FakeWeb::judgeMarker, "--check-timeout", "2"};
        run = runAt(u"2026-12-06T12:29:00Z"_s, recheck);
        QCOMPARE(run.status, 2);
        QCOMPARE(notices(run), QStringList{"sievra: no proxy of the pool is due for a recheck."});
        const QString reportPath = QDir(m_home->path()).filePath(u"rechecks.tsv"_s);
        run = runAt(u"2026-12-06T12:30:00Z"_s, recheck + QStringList{"--check-report", reportPath});
        QCOMPARE(run.status, 0);
        QStringList rechecked;
        for (const QString& line : checkReport(reportPath))
            rechecked << line.section(u'\t', 0, 2);
        rechecked.sort();
        QCOMPARE(rechecked, (QStringList{"127.0.0.21\t8888\tworking", "127.0.0.24\t1080\tworking",
                                         "127.0.0.61\t8080\tworking", "127.0.0.63\t8080\tworking"}));
        QVERIFY(QFile::remove(run.paths.first()));
        run = runAt(u"2026-12-06T12:31:00Z"_s, recheck + QStringList{"--all"});
        QCOMPARE(run.status, 0);
        QCOMPARE(notices(run).last(), u"proxies: 4 working of 6 checked"_s);
        QVERIFY(QFile::remove(run.paths.first()));

        // The sources still worth fetching: both gave a proxy that worked.
        const QString sources = QDir(m_home->path()).filePath(u"sources.tsv"_s);
        run = runAt(t2, {"--sources", "--prune", "1", "--report", sources});
        QCOMPARE(run.status, 0);
        QCOMPARE(run.paths.size(), 1);
        QVERIFY(QFileInfo(run.paths.first()).fileName().startsWith("sources-"_L1));
        QCOMPARE(readFile(run.paths.first()), (first + u'\n' + second + u'\n').toUtf8());
    }

private:
    struct Run
    {
        int status = -1;
        QStringList errors; // standard error's lines
        QStringList paths;  // on standard output
        QStringList lines;  // of the last output file, none when there is none
        long peakKilobytes = 0;
        qint64 msAfterSignal = -1; // from the signal to the end
    };

    // Standard error without the progress lines.
    static QStringList notices(const Run& run)
    {
        QStringList lines;
        for (const QString& line : run.errors)
            if (!line.isEmpty() && !line.startsWith("pages "_L1) && !line.startsWith("checked "_L1))
                lines << line;
        return lines;
    }

    // A JSON or CSV list with each first_byte_ms, which must be a number, as 0. The JSON must parse as one array of
    // objects.
    static QByteArray withTimesZeroed(const QByteArray& list, bool json)
    {
        if (json) {
            QJsonParseError error = {};
            const QJsonDocument document = QJsonDocument::fromJson(list, &error);
            [&] {
                QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
                QVERIFY(document.isArray());
                for (const auto& record : document.array())
                    QVERIFY(record.isObject() && record.toObject().value(u"first_byte_ms"_s).toDouble(-1) >= 0);
            }();
            return QString::fromUtf8(list)
                .replace(QRegularExpression(u"\"first_byte_ms\":[0-9]+,"_s), u"\"first_byte_ms\":0,"_s)
                .toUtf8();
        }
        // Address, port, protocols (quoted when several), anonymity, then the time.
        static const QRegularExpression time(u"^[^,]*,[0-9]+,(?:\"[^\"]*\"|[^,]*),[^,]*,([0-9]+),"_s);
        QStringList lines = QString::fromUtf8(list).split(u"\r\n"_s);
        for (QString& line : lines) {
            const QRegularExpressionMatch match = time.match(line);
            if (match.hasMatch())
                line.replace(match.capturedStart(1), match.capturedLength(1), u"0"_s);
        }
        return lines.join(u"\r\n"_s).toUtf8();
    }

    // A check report's lines without their header and their times, which must be numbers where a proxy works.
    static QStringList checkReport(const QString& path)
    {
        QStringList lines = QString::fromUtf8(readFile(path)).split(u'\n', Qt::SkipEmptyParts);
        [&] {
            QCOMPARE(lines.value(0).section(u'\t', 0, 12),
                     u"address\tport\toutcome\tprotocols\tms\tanonymity\tseen address\tcountry\tasn\torganization\t"
                     "exit country\texit asn\texit organization"_s);
        }();
        lines.removeFirst();
        for (QString& line : lines) {
            QStringList fields = line.split(u'\t');
            bool number = false;
            const int ms = fields.value(4).toInt(&number);
            [&] {
                QVERIFY2(fields.value(2) == "working"_L1 ? number && ms >= 0 : fields.value(4).isEmpty(),
                         qPrintable(line));
            }();
            fields.removeAt(4);
            line = fields.join(u'\t');
        }
        return lines;
    }

    // Every entry below a folder, hidden ones too: a file by its bytes, a link by its target, a folder as such.
    static QMap<QString, QByteArray> snapshot(const QString& folder)
    {
        QMap<QString, QByteArray> entries;
        QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo entry(it.next());
            const QString name = QDir(folder).relativeFilePath(entry.filePath());
            if (entry.isSymLink())
                entries.insert(name, "link to " + entry.symLinkTarget().toUtf8());
            else if (entry.isDir())
                entries.insert(name, "folder");
            else
                entries.insert(name, readFile(entry.filePath()));
        }
        return entries;
    }

    // One number the sqlite3 shell reads from a pool.
    // The rows of a query of the pool, their fields apart by tabs.
    static QStringList poolLines(const QString& pool, const char* sql)
    {
        QProcess shell;
        shell.start(u"sqlite3"_s, {u"-separator"_s, u"\t"_s, pool, QLatin1String(sql)});
        const bool ran = shell.waitForFinished() && shell.exitCode() == 0;
        return ran ? QString::fromUtf8(shell.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)
                   : QStringList{u"sqlite3 failed: "_s + QString::fromUtf8(shell.readAllStandardError())};
    }

    static int poolCount(const QString& pool, const char* sql)
    {
        const auto quoted = [](QString text) -> QString { return u'\'' + text.replace(u'\'', u"'\\''"_s) + u'\''; };
        FILE* pipe = ::popen(qPrintable(u"sqlite3 %1 %2"_s.arg(quoted(pool), quoted(QLatin1String(sql)))), "r");
        char text[32] = {};
        const bool read = pipe && std::fgets(text, sizeof text, pipe);
        if (pipe)
            ::pclose(pipe);
        return read ? QByteArray(text).trimmed().toInt() : -1;
    }

    // The program at a time of the test's choosing (the pool's clock).
    Run runAt(const QString& time, const QStringList& arguments)
    {
        qputenv("SIEVRA_CLOCK", time.toLatin1());
        Run result = runCommand(arguments);
        qunsetenv("SIEVRA_CLOCK");
        return result;
    }

    // `--export --format csv` with these options at that time, each record in short: address:port,
    // country>exit country, protocols, anonymity, seen first-last, last checked, last worked, worked/checks in 7
    // days, uptime, streak, sources. The list is removed.
    QStringList exported(const QString& time, const QStringList& options)
    {
        const Run run = runAt(time, QStringList{"--export", "--format", "csv"} + options);
        QStringList lines;
        [&] {
            QCOMPARE(run.status, 0);
            QCOMPARE(run.paths.size(), 1);
            QStringList rows = QString::fromUtf8(readFile(run.paths.first())).split(u"\r\n"_s, Qt::SkipEmptyParts);
            const QStringList header = rows.takeFirst().split(u',');
            for (const QString& row : std::as_const(rows)) {
                // RFC 4180 as ListFormat writes it: a field with a comma is quoted, and none of these holds a quote.
                QStringList fields;
                static const QRegularExpression field(u"(\"[^\"]*\"|[^,]*)(,|$)"_s);
                for (auto it = field.globalMatch(row); it.hasNext();) {
                    const QRegularExpressionMatch match = it.next();
                    fields << match.captured(1).remove(u'"');
                    if (match.captured(2).isEmpty())
                        break;
                }
                const auto value = [&](const char* name) {
                    const QString text = fields.value(header.indexOf(QLatin1String(name)));
                    return text.isEmpty() ? u"-"_s : text;
                };
                QCOMPARE(fields.size(), header.size());
                lines << u"%1:%2 %3>%4 %5 %6 seen %7-%8 checked %9 worked %10 %11/%12 %13 streak %14 sources=%15"_s
                             .arg(value("address"), value("port"), fields.value(header.indexOf(u"country"_s)),
                                  fields.value(header.indexOf(u"exit_country"_s)), value("protocols"),
                                  value("anonymity"), value("first_seen"), value("last_seen"), value("last_checked"))
                             .arg(value("last_worked"), value("checks_7d"), value("worked_7d"), value("uptime_7d"),
                                  value("streak"), value("sources"));
            }
            QVERIFY(QFile::remove(run.paths.first()));
        }();
        lines.sort();
        return lines;
    }

    // The addresses `--export` lists with these options at that time, in any order; none when it exits 2, which
    // leaves no file and says so.
    QStringList exportedAddresses(const QString& time, const QStringList& options)
    {
        const Run run = runAt(time, QStringList{"--export"} + options);
        QStringList addresses;
        [&] {
            if (run.status == 2) {
                QCOMPARE(notices(run), QStringList{"sievra: no proxy of the pool matches."});
                QVERIFY(run.paths.isEmpty());
                return;
            }
            QCOMPARE(run.status, 0);
            QCOMPARE(QFileInfo(run.paths.first()).fileName().section(u'-', 0, 0).toLongLong(), run.lines.size());
            for (const QString& line : run.lines)
                addresses << line.section(u':', 0, 0);
            QVERIFY(QFile::remove(run.paths.first()));
        }();
        addresses.sort();
        return addresses;
    }

    // The lines `--sources` writes on standard output at that time, without its header.
    QStringList sourcesAt(const QString& time)
    {
        qputenv("SIEVRA_CLOCK", time.toLatin1());
        const std::unique_ptr<QProcess> program = startCommand({"--sources"});
        qunsetenv("SIEVRA_CLOCK");
        Run run = finishCommand(*program);
        [&] {
            QCOMPARE(run.status, 0);
            QCOMPARE(run.paths.value(0),
                     u"url\tharvests\tlast_fetched\tlast_outcome\tproxies_last\tdistinct_ever\tnew_to_pool_last\t"
                     "alive_now\tunique_alive\tlast_changed"_s);
        }();
        return run.paths.mid(1);
    }

    QString listPath() const
    {
        return QDir(m_home->path()).filePath(u"list.txt"_s);
    }

    // The real program on a list file with these lines.
    Run runProgram(const QStringList& urls, const QStringList& options, const Interrupt& interrupt = {})
    {
        if (!urls.isEmpty())
            [&] { QVERIFY(writeFile(listPath(), (urls.join(u'\n') + u'\n').toUtf8())); }();
        Run result = runCommand(QStringList{"--harvest", listPath()} + options, interrupt);
        [&] { QVERIFY(result.paths.size() <= 1); }();
        return result;
    }

    // The real program with these arguments. Every output file it leaves is named on standard output, in order,
    // and nothing else is; `lines` are the last one's.
    Run runCommand(const QStringList& arguments, const Interrupt& interrupt = {},
                   const QStringList& wrapper = QStringList())
    {
        const std::unique_ptr<QProcess> program = startCommand(arguments, wrapper);
        Run result = finishCommand(*program, interrupt);
        [&] {
            QStringList files;
            for (const QString& file : outputFiles())
                files << QDir(UserFolders::outputFolder()).filePath(file);
            QStringList printed = result.paths;
            printed.sort();
            QCOMPARE(printed, files);
        }();
        return result;
    }

    static std::unique_ptr<QProcess> startCommand(const QStringList& arguments,
                                                  const QStringList& wrapper = QStringList())
    {
        auto program = std::make_unique<QProcess>();
        // No display of any kind: a window, even an offscreen one, would make it fail.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            environment.remove(QString::fromLatin1(name));
        program->setProcessEnvironment(environment);
        if (wrapper.isEmpty())
            program->start(QStringLiteral(SIEVRA_BINARY), arguments);
        else
            program->start(wrapper.first(), wrapper.mid(1) + QStringList{QStringLiteral(SIEVRA_BINARY)} + arguments);
        [&] { QVERIFY(program->waitForStarted()); }();
        return program;
    }

    // Waits for the program's end, waiting in the event loop: the fake web answering the program runs in it.
    static Run finishCommand(QProcess& program, const Interrupt& interrupt = {})
    {
        Run result;
        QByteArray errorText;
        QElapsedTimer sinceSignal;
        if (interrupt.signal != 0) {
            [&] {
                if (interrupt.at.isEmpty())
                    QTest::qWait(1000);
                else
                    QTRY_VERIFY_WITH_TIMEOUT((errorText += program.readAllStandardError()).contains(interrupt.at),
                                             30000);
                QCOMPARE(::kill(static_cast<pid_t>(program.processId()), interrupt.signal), 0);
                sinceSignal.start();
            }();
        }
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT(program.state() == QProcess::NotRunning, programLimitMs);
            QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        }();
        if (sinceSignal.isValid())
            result.msAfterSignal = sinceSignal.elapsed();
        rusage usage = {};
        ::getrusage(RUSAGE_CHILDREN, &usage);
        result.peakKilobytes = usage.ru_maxrss;
        result.status = program.exitCode();
        errorText += program.readAllStandardError();
        result.errors = QString::fromLocal8Bit(errorText).split(u'\n');
        result.paths = QString::fromLocal8Bit(program.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        if (!result.paths.isEmpty())
            result.lines = linesOf(QFileInfo(result.paths.last()).fileName());
        return result;
    }

    // A new window with these rows in its URL table and this many fetchers chosen.
    void openWindow(const QStringList& urls, int threads)
    {
        m_window = std::make_unique<MainWindow>();
        m_window->show();
        for (const QString& url : urls)
            addUrlRows(table("tableUrls"), {{QString(), url}});
        child<QComboBox>(m_window.get(), "cbThreads")->setCurrentIndex(threads - 1);
    }
    void start()
    {
        child<QPushButton>(m_window.get(), "btnStart")->click();
    }
    void stop()
    {
        child<QPushButton>(m_window.get(), "btnStop")->click();
    }
    QTabWidget* tabs()
    {
        return child<QTabWidget>(m_window.get(), "tabWidget");
    }
    QTableWidget* table(const char* name)
    {
        return child<QTableWidget>(m_window.get(), name);
    }
    static QString runFolder()
    {
        const QDir data(UserFolders::dataFolder());
        return data.filePath(data.entryList(QDir::Dirs | QDir::NoDotAndDotDot).value(0));
    }
    void unmountAll()
    {
        while (!m_mounts.isEmpty())
            run(u"umount"_s, {m_mounts.takeLast()});
    }

    std::unique_ptr<FakeWeb> m_web;
    FakeHttpServer m_liar;
    FakeHttpServer m_cut;
    FakeHttpServer m_tarpit;
    // Every tunnel to nginx's port whose only certificate is one nobody trusts.
    TunnelElsewhere m_elsewhere{QHostAddress(u"127.0.0.3"_s), 9443};
    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<DesktopCapture> m_desktop;
    std::unique_ptr<DialogAnswerer> m_dialogs;
    std::unique_ptr<MainWindow> m_window;
    QStringList m_mounts;
};

QTEST_MAIN(EndToEndTest)
#include "tst_e2e.moc"
