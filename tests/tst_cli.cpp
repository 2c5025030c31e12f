// The command line's options: what it refuses, with the one line it prints, and what it reads from what it takes.
// The runs themselves are driven through the real program by the end-to-end suite.
#include "cli/runoptions.h"
#include "pool/pooljob.h"
#include "settings/config.h"
#include "settings/userfolders.h"
#include "tests/support/corekit.h"
#include "util/externalhosts.h"

#include <QProcess>

namespace {

// "@DIR@" in an argument stands for the test's folder of files.
QStringList inFolder(QStringList texts, const QString& folder)
{
    for (QString& text : texts)
        text.replace("@DIR@"_L1, folder);
    return texts;
}

// A MaxMind-format database of the given type holding one network.
bool writeDatabase(const QString& type, const QString& path)
{
    QProcess writer;
    writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    writer.start(u"perl"_s, {QStringLiteral(SIEVRA_WRITE_MMDB), type, path});
    writer.write("127.0.0.0/24\tDE\t64501\tTest Net\n");
    writer.closeWriteChannel();
    return writer.waitForFinished(60000) && writer.exitStatus() == QProcess::NormalExit && writer.exitCode() == 0;
}

// What a run is to do, as the options hold it.
QString described(const RunOptions& options)
{
    QStringList proxies;
    for (const ProxyEndpoint& proxy : options.proxies)
        proxies << proxy.addressText() + u':' + QString::number(proxy.port);
    const HarvestJob& harvest = options.harvest;
    QStringList parts = {
        u"urls %1"_s.arg(harvest.urls.join(u',')),
        u"threads %1 depth %2 timeout %3"_s.arg(harvest.threads).arg(harvest.depth).arg(harvest.timeoutMs),
        u"template %1"_s.arg(harvest.lineTemplate),
    };
    if (!harvest.fetchesTodaysWeb())
        parts << u"classic"_s;
    if (harvest.insecure)
        parts << u"insecure"_s;
    if (!harvest.reportPath.isEmpty())
        parts << u"report %1"_s.arg(QFileInfo(harvest.reportPath).fileName());
    if (harvest.keepProxies)
        parts << u"keeps proxies"_s;
    if (harvest.checkFollows)
        parts << u"check follows"_s;
    if (options.check) {
        const CheckJob& check = options.checkJob;
        parts << u"check %1"_s.arg(proxies.join(u','))
              << u"judge %1 %2"_s.arg(check.judge.toString(), QString::fromUtf8(check.marker))
              << u"check-timeout %1 concurrency %2 format %3 template %4"_s.arg(check.timeoutMs)
                     .arg(check.concurrency)
                     .arg(ListFormat::extension(check.format), check.lineTemplate);
        if (check.insecure)
            parts << u"insecure judge"_s;
        if (!check.reportPath.isEmpty())
            parts << u"check-report %1"_s.arg(QFileInfo(check.reportPath).fileName());
        if (!check.geo || check.geo != options.geo.get())
            parts << u"no places"_s;
        else
            parts << u"countries %1 networks %2"_s.arg(check.geo->hasCountry()).arg(check.geo->hasNetwork());
    }
    if (options.serve) {
        const ServeJob& serve = *options.serve;
        parts << u"serve %1 port %2 user %3 password %4 clients %5 upstream time-out %6"_s.arg(serve.address.toString())
                     .arg(serve.port)
                     .arg(QString::fromUtf8(serve.user), QString::fromUtf8(serve.password))
                     .arg(serve.maxClients)
                     .arg(serve.upstreamTimeoutMs);
        if (serve.recheckEveryMs != qint64{30} * 60 * 1000)
            parts << u"recheck every %1 ms"_s.arg(serve.recheckEveryMs);
        if (!options.serveLog.isEmpty())
            parts << u"serve-log %1"_s.arg(QFileInfo(options.serveLog).fileName());
    }
    const PoolJob& pool = options.pool;
    if (pool.path.isEmpty())
        parts << u"no pool"_s;
    else if (pool.path != PoolJob::defaultPath())
        parts << u"pool %1"_s.arg(QFileInfo(pool.path).fileName());
    if (pool.task == PoolJob::Task::Record)
        return parts.join(u"; "_s);
    const PoolFilter& filter = pool.filter;
    parts << (pool.task == PoolJob::Task::Export    ? u"export"_s
              : pool.task == PoolJob::Task::Recheck ? u"recheck"_s
              : pool.task == PoolJob::Task::Serve   ? u"serves the pool"_s
                                                    : u"sources"_s);
    if (pool.task == PoolJob::Task::Export || pool.task == PoolJob::Task::Serve)
        parts << u"%1 min-uptime %2 countries %3 exit %4 protocols %5 anonymity %6 max-ms %7"_s
                     .arg(filter.aliveOnly ? u"alive"_s : u"all"_s)
                     .arg(filter.minUptime)
                     .arg(filter.countries.join(u','), filter.exitCountries.join(u','),
                          CheckResult::protocolsText(filter.protocols), CheckResult::anonymityText(filter.anonymity))
                     .arg(filter.maxMs);
    if (pool.all)
        parts << u"all"_s;
    if (!pool.reportPath.isEmpty())
        parts << u"report %1"_s.arg(QFileInfo(pool.reportPath).fileName());
    if (pool.pruneDays >= 0)
        parts << u"prune %1"_s.arg(pool.pruneDays);
    return parts.join(u"; "_s);
}

} // namespace

class CliTest : public QObject
{
    Q_OBJECT

private slots:
    // Without a task the program gives its place to the window program, beside it in a build or in
    // ../libexec/sievra/ once installed; where there is none, it says where it looked and fails.
    void noTask_startsTheWindowProgram_data()
    {
        QTest::addColumn<QString>("window"); // where the window program lies, beside bin/sievra; empty: nowhere
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("told");
        QTest::newRow("beside it") << u"bin/sievra-window"_s << 7 << u"window @DIR@/bin/sievra-window\n"_s;
        QTest::newRow("installed") << u"libexec/sievra/sievra-window"_s << 7
                                   << u"window @DIR@/bin/../libexec/sievra/sievra-window\n"_s;
        QTest::newRow("nowhere") << QString() << 1
                                 << u"sievra: cannot start the window: @DIR@/bin/sievra-window (No such file or "
                                    "directory), @DIR@/bin/../libexec/sievra/sievra-window (No such file or "
                                    "directory)\n"_s;
    }

    void noTask_startsTheWindowProgram()
    {
        QFETCH(QString, window);
        QFETCH(int, status);
        QFETCH(QString, told);
        const QTemporaryDir folder;
        const QDir root(folder.path());
        QVERIFY(root.mkpath(u"bin"_s) && root.mkpath(u"libexec/sievra"_s));
        QVERIFY(QFile::copy(QStringLiteral(SIEVRA_PROGRAM), root.filePath(u"bin/sievra"_s)));
        QVERIFY(QFile::setPermissions(root.filePath(u"bin/sievra"_s), QFile::ReadOwner | QFile::ExeOwner));
        if (!window.isEmpty()) {
            QVERIFY(writeFile(root.filePath(window), "#!/bin/sh\necho window \"$0\"\nexit 7\n"));
            QVERIFY(QFile::setPermissions(root.filePath(window), QFile::ReadOwner | QFile::ExeOwner));
        }
        QProcess program;
        program.setProgram(root.filePath(u"bin/sievra"_s));
        program.start();
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitCode(), status);
        const QString expected = QString(told).replace("@DIR@"_L1, folder.path());
        QCOMPARE(QString::fromUtf8(window.isEmpty() ? program.readAllStandardError() : program.readAllStandardOutput()),
                 expected);
    }

    void initTestCase()
    {
        QVERIFY(m_files.isValid());
        const QDir folder(m_files.path());
        QVERIFY(writeFile(folder.filePath(u"urls.txt"_s), "http://www.example.com/list.html\n"));
        QVERIFY(writeFile(folder.filePath(u"mixed.txt"_s),
                          "# sources\nftp://www.example.com/list.txt\nhttps://www.example.com/a\n\nwww.example.com/b\n"
                          "http://www.example.com/c\n"));
        QVERIFY(writeFile(folder.filePath(u"blank.txt"_s), "\n# sources\n  \n"));
        QVERIFY(writeFile(folder.filePath(u"secure.txt"_s), "https://www.example.com/list.html\n"));
        QVERIFY(writeFile(folder.filePath(u"proxies.txt"_s), "<td>127.0.0.1:8080</td> 300.1.1.1:80 10.0.0.2:3128\n"));
        QVERIFY(writeFile(folder.filePath(u"noproxy.txt"_s), "127.0.0.1 port 80\n"));
        QVERIFY(writeFile(folder.filePath(u"corrupt.mmdb"_s), "not a database\n"));
        QVERIFY(writeDatabase(u"GeoLite2-Country"_s, folder.filePath(u"country.mmdb"_s)));
        QVERIFY(writeDatabase(u"GeoLite2-ASN"_s, folder.filePath(u"asn.mmdb"_s)));
        QVERIFY(writeDatabase(u"GeoIP2-Anonymous-IP"_s, folder.filePath(u"anonymous.mmdb"_s)));
    }

    // Each refusal: the run never starts, and one line says why.
    void refused_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("line");

        const QStringList harvest = {"--harvest", "@DIR@/urls.txt"};
        const QStringList check = {"--check", "@DIR@/proxies.txt"};
        const QStringList judge = {"--judge", "http://judge.example.com/", "--judge-marker", "MARK"};
        QTest::newRow("unknown option") << harvest + QStringList{"--frobnicate"}
                                        << "sievra: Unknown option 'frobnicate'.";
        QTest::newRow("option without its value")
            << QStringList{"--harvest"} << "sievra: Missing value after '--harvest'.";
        QTest::newRow("unexpected argument")
            << harvest + QStringList{"more.txt"} << "sievra: unexpected argument: more.txt";
        // With --harvest, --check checks the harvest: a file after it is no list to check.
        QTest::newRow("check file beside a harvest") << harvest + QStringList{"--check", "@DIR@/proxies.txt"}
                                                     << "sievra: unexpected argument: @DIR@/proxies.txt";
        QTest::newRow("no task") << QStringList{"--threads", "3"} << "sievra: --harvest FILE is missing.";
        QTest::newRow("check of nothing")
            << QStringList{"--check", "--threads", "3"} << "sievra: --check needs a FILE, or --harvest FILE.";

        const auto range = [](const char* option, const char* value, int lowest, int highest) {
            return u"sievra: --%1 must be %2 to %3, not \"%4\"."_s.arg(QLatin1String(option))
                .arg(lowest)
                .arg(highest)
                .arg(QLatin1String(value));
        };
        for (const auto& [option, value, lowest, highest] :
             {std::tuple{"threads", "0", 1, 20}, std::tuple{"threads", "21", 1, 20}, std::tuple{"threads", "5x", 1, 20},
              std::tuple{"depth", "0", 1, 5}, std::tuple{"depth", "6", 1, 5}})
            QTest::addRow("--%s %s", option, value)
                << harvest + QStringList{u"--"_s + QLatin1String(option), QLatin1String(value)}
                << range(option, value, lowest, highest);
        for (const auto& [option, value, lowest, highest] :
             {std::tuple{"check-timeout", "0", 1, 60}, std::tuple{"check-timeout", "61", 1, 60},
              std::tuple{"concurrency", "0", 1, 4096}, std::tuple{"concurrency", "4097", 1, 4096}})
            QTest::addRow("--%s %s", option, value)
                << check + QStringList{u"--"_s + QLatin1String(option), QLatin1String(value)}
                << range(option, value, lowest, highest);
        QTest::newRow("--timeout not a choice")
            << harvest + QStringList{"--timeout", "12"} << "sievra: --timeout must be 10, 15, 20 or 25, not \"12\".";
        QTest::newRow("--insecure with --classic")
            << harvest + QStringList{"--classic", "--insecure"}
            << "sievra: --insecure has no use with --classic, which fetches no https:// page.";

        for (const char* option :
             {"judge", "judge-marker", "check-timeout", "concurrency", "check-report", "format", "geoip"})
            QTest::addRow("--%s without --check", option)
                << harvest + QStringList{u"--"_s + QLatin1String(option), u"1"_s}
                << u"sievra: --%1 needs --check."_s.arg(QLatin1String(option));
        QTest::newRow("--judge without its marker")
            << check + QStringList{"--judge", "https://judge.example.com/echo"}
            << "sievra: --judge needs --judge-marker TEXT: a text its page always holds.";
        QTest::newRow("empty marker") << check + QStringList{"--judge-marker", ""}
                                      << "sievra: --judge-marker must not be empty.";
        for (const char* url : {"ftp://judge.example.com/echo", "file:///etc/hosts", "judge.example.com/echo",
                                "http://user:secret@judge.example.com/", "https://"})
            QTest::addRow("--judge %s", url)
                << check + QStringList{"--judge", QLatin1String(url), "--judge-marker", "MARK"}
                << u"sievra: --judge must be an http:// or https:// URL, not \"%1\"."_s.arg(QLatin1String(url));
        QTest::newRow("unknown format") << check + QStringList{"--format", "xml"}
                                        << "sievra: --format must be text, json or csv, not \"xml\".";

        QTest::newRow("--report of a check of a file")
            << check + QStringList{"--report", "@DIR@/report.tsv"}
            << "sievra: --report tells what each source of a harvest gave; use --check-report.";

        QTest::newRow("missing URL list") << QStringList{"--harvest", "@DIR@/missing.txt"}
                                          << "sievra: cannot read @DIR@/missing.txt: No such file or directory";
        QTest::newRow("only blanks and comments")
            << QStringList{"--harvest", "@DIR@/blank.txt"} << "sievra: no usable URL in @DIR@/blank.txt.";
        // The window's harvest reads http:// alone.
        QTest::newRow("https list under --classic") << QStringList{"--harvest", "@DIR@/secure.txt", "--classic"}
                                                    << "sievra: no usable URL in @DIR@/secure.txt.";

        QTest::newRow("missing database") << check + QStringList{"--geoip", "@DIR@/missing.mmdb"}
                                          << "sievra: cannot read @DIR@/missing.mmdb: No such file or directory";
        QTest::newRow("database file that is none")
            << check + QStringList{"--geoip", "@DIR@/corrupt.mmdb"}
            << "sievra: @DIR@/corrupt.mmdb is not a MaxMind database: the MaxMind DB file contains invalid metadata";
        QTest::newRow("database of neither kind")
            << check + QStringList{"--geoip", "@DIR@/anonymous.mmdb"}
            << "sievra: @DIR@/anonymous.mmdb is a database of type \"GeoIP2-Anonymous-IP\", neither a country nor "
               "an ASN database.";
        QTest::newRow("two country databases")
            << check + QStringList{"--geoip", "@DIR@/country.mmdb", "--geoip", "@DIR@/country.mmdb"}
            << "sievra: --geoip names two country databases.";

        const auto pool = [](const char* name, const char* value, const char* line) {
            QTest::addRow("%s %s", name, value)
                << QStringList{"--export", u"--"_s + QLatin1String(name), QLatin1String(value)}
                << u"sievra: --%1 must be %2, not \"%3\"."_s.arg(QLatin1String(name), QLatin1String(line),
                                                                 QLatin1String(value));
        };
        pool("min-uptime", "101", "0 to 100");
        pool("min-uptime", "-1", "0 to 100");
        pool("country", "DEU", "two-letter country codes separated by commas");
        pool("country", "DE,", "two-letter country codes separated by commas");
        pool("exit-country", "1A", "two-letter country codes separated by commas");
        pool("protocol", "socks", "http, connect, socks5 or socks4, separated by commas");
        pool("anonymity", "high", "transparent, anonymous or elite");
        pool("max-ms", "60001", "0 to 60000");
        QTest::newRow("--prune 0") << QStringList{"--sources", "--prune", "0"}
                                   << "sievra: --prune must be 1 to 3650, not \"0\".";
        QTest::newRow("two tasks") << QStringList{"--export", "--sources"}
                                   << "sievra: --export and --sources are tasks of their own; give one.";
        QTest::newRow("a task beside a harvest")
            << harvest + QStringList{"--recheck"} << "sievra: --recheck goes alone, without --harvest or --check.";
        QTest::newRow("--pool and --no-pool") << harvest + QStringList{"--pool", "@DIR@/p.sqlite", "--no-pool"}
                                              << "sievra: --pool and --no-pool say opposite things; give one.";
        QTest::newRow("a task without the pool")
            << QStringList{"--export", "--no-pool"} << "sievra: --export reads the pool, and --no-pool names none.";
        QTest::newRow("a filter without --export")
            << check + QStringList{"--country", "DE"} << "sievra: --country needs --export or --serve.";
        QTest::newRow("--alive with --recheck")
            << QStringList{"--recheck", "--alive"} << "sievra: --alive needs --export or --serve.";
        QTest::newRow("--all without a task")
            << harvest + QStringList{"--all"} << "sievra: --all needs --export or --recheck.";
        QTest::newRow("--alive and --all") << QStringList{"--export", "--alive", "--all"}
                                           << "sievra: --alive and --all say opposite things; give one.";
        QTest::newRow("--prune without --sources")
            << QStringList{"--export", "--prune", "3"} << "sievra: --prune needs --sources.";
        QTest::newRow("a harvest's option with a task")
            << QStringList{"--sources", "--threads", "3"} << "sievra: --threads needs --harvest.";
        QTest::newRow("a check's option with an export")
            << QStringList{"--export", "--judge-marker", "M"} << "sievra: --judge-marker needs --check or --recheck.";
        QTest::newRow("--format with --sources")
            << QStringList{"--sources", "--format", "json"} << "sievra: --format needs --check, --recheck or --export.";
        QTest::newRow("--report with --export")
            << QStringList{"--export", "--report", "@DIR@/r.tsv"} << "sievra: --report needs --harvest or --sources.";
        QTest::newRow("a file beside a task")
            << QStringList{"--recheck", "@DIR@/proxies.txt"} << "sievra: unexpected argument: @DIR@/proxies.txt";
        QTest::newRow("--pool with a harvest the pool does not keep")
            << harvest + QStringList{"--classic", "--pool", "@DIR@/p.sqlite"}
            << "sievra: --pool has no use with --classic, whose harvest the pool does not keep.";
        QTest::newRow("--pool names the list")
            << check + QStringList{"--pool", "@DIR@/proxies.txt"}
            << "sievra: --pool @DIR@/proxies.txt is the file --check reads; name another file.";
        QTest::newRow("--pool and --check-report name one file")
            << check + QStringList{"--pool", "@DIR@/p.sqlite", "--check-report", "@DIR@/./p.sqlite"}
            << "sievra: --check-report and --pool name one file, @DIR@/p.sqlite; name two.";
        QTest::newRow("--sources' report is the pool")
            << QStringList{"--sources", "--pool", "@DIR@/p.sqlite", "--report", "@DIR@/p.sqlite"}
            << "sievra: --report and --pool name one file, @DIR@/p.sqlite; name two.";

        QTest::newRow("serve beyond loopback without credentials")
            << QStringList{"--serve", "0.0.0.0:3128"}
            << "sievra: --serve 0.0.0.0:3128 is reachable beyond this machine; give --serve-auth USER:PASSWORD too, or "
               "serve on a loopback address.";
        QTest::newRow("serve on port 0") << QStringList{"--serve", "0"}
                                         << "sievra: --serve must be PORT, ADDRESS:PORT or [IPV6]:PORT, not \"0\".";
        QTest::newRow("serve on an IPv6 address without brackets")
            << QStringList{"--serve", "::1:3128"}
            << "sievra: --serve must be PORT, ADDRESS:PORT or [IPV6]:PORT, not \"::1:3128\".";
        QTest::newRow("serve on a name") << QStringList{"--serve", "example.com:3128"}
                                         << "sievra: --serve must be PORT, ADDRESS:PORT or [IPV6]:PORT, not "
                                            "\"example.com:3128\".";
        QTest::newRow("--serve-auth without a password")
            << QStringList{"--serve", "3128", "--serve-auth", "ann:"}
            << "sievra: --serve-auth must be USER:PASSWORD, both not empty.";
        QTest::newRow("--serve-auth without --serve")
            << check + judge + QStringList{"--serve-auth", "ann:pw"} << "sievra: --serve-auth needs --serve.";
        QTest::newRow("--serve-connections 0") << QStringList{"--serve", "3128", "--serve-connections", "0"}
                                               << "sievra: --serve-connections must be 1 to 65536, not \"0\".";
        QTest::newRow("serve without the pool or a check")
            << QStringList{"--serve", "3128", "--no-pool"}
            << "sievra: --serve with --no-pool needs --check FILE: it serves what the check finds.";
        QTest::newRow("serve a harvest's proxies")
            << harvest + QStringList{"--check", "--serve", "3128"}
            << "sievra: --serve serves the pool, or what --check FILE finds; not a harvest's proxies.";
        QTest::newRow("serve beside an export") << QStringList{"--export", "--serve", "3128"}
                                                << "sievra: --export and --serve are tasks of their own; give one.";
        QTest::newRow("--serve-log is the pool")
            << QStringList{"--serve", "3128", "--pool", "@DIR@/p.sqlite", "--serve-log", "@DIR@/p.sqlite"}
            << "sievra: --pool and --serve-log name one file, @DIR@/p.sqlite; name two.";
        QTest::newRow("--serve-log is the list checked")
            << check + QStringList{"--serve", "3128", "--serve-log", "@DIR@/proxies.txt"}
            << "sievra: --serve-log @DIR@/proxies.txt is the file --check reads; name another file.";
        QTest::newRow("a check report for a serve of the pool")
            << QStringList{"--serve", "3128", "--check-report", "@DIR@/c.tsv"}
            << "sievra: --check-report needs --check or --recheck.";
        QTest::newRow("rechecks without a serve")
            << check + QStringList{"--recheck-every", "5"} << "sievra: --recheck-every needs --serve.";
        for (const char* minutes : {"-1", "0.01", "10081", "nan", "five"})
            QTest::addRow("rechecks every %s minutes", minutes)
                << QStringList{"--serve", "3128", "--recheck-every", minutes}
                << "sievra: --recheck-every must be 0 or 1/60 to 10080 minutes, not \"" + QString::fromLatin1(minutes) +
                       "\".";

        QTest::newRow("missing proxy list") << QStringList{"--check", "@DIR@/missing.txt"} + judge
                                            << "sievra: cannot read @DIR@/missing.txt: No such file or directory";
        QTest::newRow("no proxy in the list")
            << QStringList{"--check", "@DIR@/noproxy.txt"} + judge << "sievra: no proxy in @DIR@/noproxy.txt.";
    }

    void refused()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, line);

        const RunOptions::Parsed parsed =
            RunOptions::parse(QStringList{u"sievra"_s} + inFolder(arguments, m_files.path()));
        QVERIFY(!parsed.options);
        QCOMPARE(parsed.exitCode, 1);
        QCOMPARE(parsed.refusal, inFolder({line}, m_files.path()).first());
        QVERIFY(parsed.output.isEmpty());
    }

    // What the options taken come to, and what is told on the way.
    void accepted_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("read");
        QTest::addColumn<QStringList>("notices");

        const QString defaultJudge = ExternalHosts::proxyJudge + u' ' + ExternalHosts::proxyJudgeMarker;
        QTest::newRow("harvest, the stored settings")
            << QStringList{"--harvest", "@DIR@/urls.txt"}
            << "urls http://www.example.com/list.html; threads 5 depth 0 timeout 20000; template A:P" << QStringList();
        QTest::newRow("harvest, every setting given")
            << QStringList{"--harvest", "@DIR@/mixed.txt", "--threads", "20",       "--depth",         "5", "--timeout",
                           "25",        "--template",      "a:p",       "--report", "@DIR@/report.tsv"}
            << "urls https://www.example.com/a,http://www.example.com/c; threads 20 depth 5 timeout 25000; template "
               "A:P; report report.tsv"
            << QStringList{"sievra: skipped 2 lines of @DIR@/mixed.txt with no usable URL, the first: "
                           "ftp://www.example.com/list.txt"};
        // The window's list check: a line without a scheme is a URL, one of https:// is not.
        QTest::newRow("--classic reads the list as the window imports it")
            << QStringList{"--harvest", "@DIR@/mixed.txt", "--classic", "--threads", "1", "--timeout", "10"}
            << "urls www.example.com/b,http://www.example.com/c; threads 1 depth 0 timeout 10000; template A:P; "
               "classic; "
               "no pool"
            << QStringList{"sievra: skipped 2 lines of @DIR@/mixed.txt with no usable URL, the first: "
                           "ftp://www.example.com/list.txt"};
        QTest::newRow("--insecure on today's web")
            << QStringList{"--harvest", "@DIR@/urls.txt", "--insecure"}
            << "urls http://www.example.com/list.html; threads 5 depth 0 timeout 20000; template A:P; insecure"
            << QStringList{"sievra: --insecure: certificates that fail verification are accepted."};
        QTest::newRow("harvest, then check with the default judge")
            << QStringList{"--harvest", "@DIR@/urls.txt", "--check", "--depth", "1"}
            << "urls http://www.example.com/list.html; threads 5 depth 1 timeout 20000; template A:P; keeps proxies; "
               "check follows; "
               "check ; judge " +
                   defaultJudge + "; check-timeout 5000 concurrency 256 format txt template A:P; countries 0 networks 0"
            << QStringList();
        // With a check, --insecure is for an https judge, whatever fetches the pages.
        QTest::newRow("--insecure with --classic and a check")
            << QStringList{"--harvest", "@DIR@/urls.txt", "--classic", "--insecure", "--check"}
            << "urls http://www.example.com/list.html; threads 5 depth 0 timeout 20000; template A:P; classic; "
               "insecure; "
               "keeps proxies; check follows; check ; judge " +
                   defaultJudge +
                   "; check-timeout 5000 concurrency 256 format txt template A:P; insecure judge; countries 0 networks "
                   "0"
            << QStringList{"sievra: --insecure: certificates that fail verification are accepted."};
        QTest::newRow("check of a file, every setting given")
            << QStringList{"--check",         "@DIR@/proxies.txt",
                           "--judge",         "https://judge.example.com:8443/echo?x=1",
                           "--judge-marker",  "Echo: ok",
                           "--check-timeout", "60",
                           "--concurrency",   "4096",
                           "--format",        "csv",
                           "--check-report",  "@DIR@/checks.tsv",
                           "--geoip",         "@DIR@/asn.mmdb",
                           "--geoip",         "@DIR@/country.mmdb",
                           "--template",      "p a"}
            << "urls ; threads 5 depth 0 timeout 20000; template P A; check 127.0.0.1:8080,10.0.0.2:3128; judge "
               "https://judge.example.com:8443/echo?x=1 Echo: ok; check-timeout 60000 concurrency 4096 format csv "
               "template P A; "
               "check-report checks.tsv; countries 1 networks 1"
            << QStringList{"sievra: skipped 1 address of @DIR@/proxies.txt that is no proxy: 300.1.1.1:80"};
        QTest::newRow("check of a file, an http judge and json")
            << QStringList{"--check",        "@DIR@/proxies.txt",
                           "--judge",        " http://10.1.2.3/ ",
                           "--judge-marker", "M",
                           "--format",       "json",
                           "--geoip",        "@DIR@/country.mmdb",
                           "--geoip",        "@DIR@/asn.mmdb"}
            << "urls ; threads 5 depth 0 timeout 20000; template A:P; check 127.0.0.1:8080,10.0.0.2:3128; judge "
               "http://10.1.2.3/ M; check-timeout 5000 concurrency 256 format json template A:P; countries 1 networks 1"
            << QStringList{"sievra: skipped 1 address of @DIR@/proxies.txt that is no proxy: 300.1.1.1:80"};

        const QString pooled = u"urls ; threads 5 depth 0 timeout 20000; template A:P; "_s;
        QTest::newRow("a harvest kept out of the pool")
            << QStringList{"--harvest", "@DIR@/urls.txt", "--no-pool"}
            << "urls http://www.example.com/list.html; threads 5 depth 0 timeout 20000; template A:P; no pool"
            << QStringList();
        QTest::newRow("a check kept in a pool named")
            << QStringList{"--check", "@DIR@/proxies.txt", "--pool", "@DIR@/mine.sqlite"}
            << "urls ; threads 5 depth 0 timeout 20000; template A:P; check 127.0.0.1:8080,10.0.0.2:3128; judge " +
                   defaultJudge +
                   "; check-timeout 5000 concurrency 256 format txt template A:P; countries 0 networks 0; pool "
                   "mine.sqlite"
            << QStringList{"sievra: skipped 1 address of @DIR@/proxies.txt that is no proxy: 300.1.1.1:80"};
        QTest::newRow("serve the pool, on loopback")
            << QStringList{"--serve", "3128"}
            << pooled + "check ; judge " + defaultJudge +
                   "; check-timeout 5000 concurrency 256 format txt template A:P; countries 0 networks 0; serve "
                   "127.0.0.1 port 3128 user  password  clients 1024 upstream time-out 5000; serves the pool; alive "
                   "min-uptime -1 countries  exit  protocols  anonymity  max-ms -1"
            << QStringList();
        QTest::newRow("serve the pool, rechecked by a judge of one's own")
            << QStringList{"--serve", "3128",          "--judge", "http://judge.example/", "--judge-marker",
                           "HERE",    "--concurrency", "16",      "--recheck-every",       "0.5"}
            << pooled + "check ; judge http://judge.example/ HERE; check-timeout 5000 concurrency 16 format txt "
                        "template A:P; countries 0 networks 0; serve 127.0.0.1 port 3128 user  password  clients 1024 "
                        "upstream time-out 5000; recheck every 30000 ms; serves the pool; alive min-uptime -1 "
                        "countries  exit  protocols  anonymity  max-ms -1"
            << QStringList();
        QTest::newRow("serve the pool on [::1], filtered")
            << QStringList{"--serve",         "[::1]:8080", "--country",           "de", "--protocol", "socks5,connect",
                           "--check-timeout", "2",          "--serve-connections", "10"}
            << pooled + "check ; judge " + defaultJudge +
                   "; check-timeout 2000 concurrency 256 format txt template A:P; countries 0 networks 0; serve ::1 "
                   "port 8080 user  password  clients 10 upstream time-out 2000; serves the pool; alive min-uptime -1 "
                   "countries DE exit  protocols connect,socks5 anonymity  max-ms -1"
            << QStringList();
        QTest::newRow("serve beyond loopback with credentials")
            << QStringList{"--serve", "0.0.0.0:3128", "--serve-auth", "ann:pass:word", "--serve-log", "@DIR@/s.log"}
            << pooled + "check ; judge " + defaultJudge +
                   "; check-timeout 5000 concurrency 256 format txt template A:P; countries 0 networks 0; serve "
                   "0.0.0.0 port 3128 user ann password pass:word clients 1024 upstream time-out 5000; serve-log "
                   "s.log; serves the pool; alive min-uptime -1 countries  exit  protocols  anonymity  max-ms -1"
            << QStringList();
        QTest::newRow("check a list, then serve it without the pool")
            << QStringList{"--check",   "@DIR@/proxies.txt", "--serve", "localhost:3128",
                           "--no-pool", "--check-timeout",   "3"}
            << "urls ; threads 5 depth 0 timeout 20000; template A:P; check 127.0.0.1:8080,10.0.0.2:3128; judge " +
                   defaultJudge +
                   "; check-timeout 3000 concurrency 256 format txt template A:P; countries 0 networks 0; serve "
                   "127.0.0.1 port 3128 user  password  clients 1024 upstream time-out 3000; no pool"
            << QStringList{"sievra: skipped 1 address of @DIR@/proxies.txt that is no proxy: 300.1.1.1:80"};
        QTest::newRow("export, the alive ones") << QStringList{"--export"}
                                                << pooled + "export; alive min-uptime -1 countries  exit  protocols  "
                                                            "anonymity  max-ms -1"
                                                << QStringList();
        QTest::newRow("export, every filter")
            << QStringList{"--export",    "--all",          "--min-uptime", "90.5",       "--country",
                           "de,Fr",       "--exit-country", "ch",           "--protocol", "socks5,HTTP",
                           "--anonymity", "anonymous",      "--max-ms",     "800",        "--format",
                           "json",        "--template",     "p a",          "--pool",     "@DIR@/mine.sqlite"}
            << "urls ; threads 5 depth 0 timeout 20000; template P A; pool mine.sqlite; export; all min-uptime 90.5 "
               "countries DE,FR exit CH protocols http,socks5 anonymity anonymous max-ms 800; all"
            << QStringList();
        QTest::newRow("recheck of every proxy")
            << QStringList{"--recheck",      "--all", "--judge",         "http://10.1.2.3/",
                           "--judge-marker", "M",     "--check-timeout", "2"}
            << pooled + "check ; judge http://10.1.2.3/ M; check-timeout 2000 concurrency 256 format txt template "
                        "A:P; countries 0 networks 0; recheck; all"
            << QStringList();
        QTest::newRow("sources to a report, and the list of those worth keeping")
            << QStringList{"--sources", "--report", "@DIR@/sources.tsv", "--prune", "7"}
            << pooled + "sources; report sources.tsv; prune 7" << QStringList();
    }

    void accepted()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, read);
        QFETCH(QStringList, notices);

        const RunOptions::Parsed parsed =
            RunOptions::parse(QStringList{u"sievra"_s} + inFolder(arguments, m_files.path()));
        QVERIFY2(parsed.options, qPrintable(parsed.refusal));
        QVERIFY(parsed.refusal.isEmpty());
        QCOMPARE(described(*parsed.options), read);
        QCOMPARE(parsed.notices, inFolder(notices, m_files.path()));
    }

    // The template and time-out not given are the stored ones, read once; a depth needs --depth; the file stays.
    void storedSettings_standForWhatIsNotGiven()
    {
        QVERIFY(UserFolders::makeUserFolders().isEmpty());
        {
            CConfig stored;
            stored.setTimeout(0);
            stored.setDepth(4);
            stored.setOutputFormat(u"P A"_s);
        }
        const QByteArray settings = readFile(UserFolders::configFile());
        QVERIFY(!settings.isEmpty());
        const RunOptions::Parsed parsed =
            RunOptions::parse({u"sievra"_s, u"--harvest"_s, QDir(m_files.path()).filePath(u"urls.txt"_s)});
        QCOMPARE(readFile(UserFolders::configFile()), settings);
        QVERIFY(parsed.options);
        QCOMPARE(described(*parsed.options),
                 u"urls http://www.example.com/list.html; threads 5 depth 0 timeout 10000; template P A"_s);
    }

private:
    TestHome m_home;
    QTemporaryDir m_files;
};

QTEST_MAIN(CliTest)
#include "tst_cli.moc"
