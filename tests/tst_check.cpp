// The proxy checker's pieces: one protocol attempt against a scripted proxy, and what a judge's page tells.
#include "check/judgepage.h"
#include "check/protocolattempt.h"
#include "check/proxycheck.h"
#include "check/proxylist.h"
#include "tests/support/testkit.h"
#include "util/appinfo.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace {

const QByteArray marker = "JUDGE-PAGE";
const QByteArray judgeReply = "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n" + marker;

// A proxy that answers the client's every write with the next reply of its script, then closes after the last.
class ScriptedProxy : public QObject
{
public:
    explicit ScriptedProxy(const QList<QByteArray>& script) : m_script(script)
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* socket = m_server.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                m_received += socket->readAll();
                if (m_script.isEmpty())
                    return;
                socket->write(m_script.takeFirst());
                if (m_script.isEmpty())
                    socket->disconnectFromHost();
            });
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    QByteArray received() const { return m_received; }

private:
    QTcpServer m_server;
    QList<QByteArray> m_script;
    QByteArray m_received;
};

} // namespace

Q_DECLARE_METATYPE(CProtocolAttempt::Protocol)
Q_DECLARE_METATYPE(CheckResult::Outcome)

class CheckTest : public QObject
{
    Q_OBJECT

private slots:
    // What each protocol makes of the proxy's answers, in whatever pieces they come, with and without credentials.
    void attempt_data()
    {
        QTest::addColumn<CProtocolAttempt::Protocol>("protocol");
        QTest::addColumn<QByteArray>("credentials"); // "user:password@" as a list writes them
        QTest::addColumn<QList<QByteArray>>("script");
        QTest::addColumn<CheckResult::Outcome>("outcome");
        QTest::addColumn<QByteArray>("firstWrite"); // what the proxy got first

        const QByteArray get =
            "GET http://judge.example.com:8080/echo?x=1 HTTP/1.0\r\nHost: judge.example.com:8080\r\n";
        const QByteArray getWithLogin = get + "User-Agent: Sievra/" + AppInfo::version.toLatin1() +
                                        "\r\nProxy-Authorization: Basic YW5uOnA6YUBzcw==\r\nConnection: close\r\n\r\n";
        const QByteArray connect = "CONNECT judge.example.com:8080 HTTP/1.0\r\nHost: judge.example.com:8080\r\n";
        const QByteArray login = "ann:p:a@ss@"; // the password holds ":" and "@"
        const QByteArray socks5Ok("\x05\x00", 2);
        const QByteArray bound("\x05\x00\x00\x01\x7f\x00\x00\x01\x1f\x90", 10);
        const QByteArray socks5Request("\x05\x01\x00\x01\x7f\x00\x00\x01\x1f\x90", 10);
        const QByteArray demand = "HTTP/1.1 407 Proxy Authentication Required\r\n\r\n";
        using P = CProtocolAttempt;
        using R = CheckResult;
        QTest::newRow("http: the judge's page")
            << P::Http << QByteArray() << QList<QByteArray>{judgeReply} << R::Working << get;
        QTest::newRow("http: another page")
            << P::Http << QByteArray() << QList<QByteArray>{"HTTP/1.0 200 OK\r\n\r\nWelcome"} << R::Liar << get;
        QTest::newRow("http: a login demand, no credentials")
            << P::Http << QByteArray() << QList<QByteArray>{demand + marker} << R::NeedsCredentials << get;
        QTest::newRow("http: credentials sent, the page")
            << P::Http << login << QList<QByteArray>{judgeReply} << R::Working << getWithLogin;
        QTest::newRow("http: credentials sent, a login demand")
            << P::Http << login << QList<QByteArray>{demand} << R::CredentialsRefused << getWithLogin;
        QTest::newRow("http: credentials sent, unauthorized")
            << P::Http << login << QList<QByteArray>{"HTTP/1.0 401 Unauthorized\r\nContent-Length: 0\r\n\r\n"}
            << R::CredentialsRefused << getWithLogin;
        QTest::newRow("http: cut in the body")
            << P::Http << QByteArray() << QList<QByteArray>{"HTTP/1.0 200 OK\r\nContent-Length: 99\r\n\r\n" + marker}
            << R::Reset << get;
        QTest::newRow("http: cut in the status line")
            << P::Http << QByteArray() << QList<QByteArray>{"HTTP/1."} << R::Reset << get;
        QTest::newRow("http: closed without a word")
            << P::Http << QByteArray() << QList<QByteArray>{""} << R::Reset << get;
        // A judge's page is read up to 64 kB, head and body together; one byte more is no judge's page.
        const auto sized = [](qsizetype size) {
            const QByteArray head = "HTTP/1.0 200 OK\r\nContent-Length: 00000\r\n\r\n";
            const QByteArray body = marker + QByteArray(size - head.size() - marker.size(), 'x');
            return QList<QByteArray>{"HTTP/1.0 200 OK\r\nContent-Length: " +
                                     QByteArray::number(body.size()).rightJustified(5, '0') + "\r\n\r\n" + body};
        };
        QTest::newRow("http: the judge's page of 64 kB")
            << P::Http << QByteArray() << sized(65536) << R::Working << get;
        QTest::newRow("http: a byte past 64 kB") << P::Http << QByteArray() << sized(65537) << R::Liar << get;
        QTest::newRow("connect: a head past 64 kB")
            << P::Connect << QByteArray() << QList<QByteArray>{"HTTP/1.0 200 OK\r\nX: " + QByteArray(65536, 'x')}
            << R::Liar << QByteArray("CONNECT ");
        QTest::newRow("http: whole, with a status line of no status")
            << P::Http << QByteArray() << QList<QByteArray>{"HTTP/1.0 2001 OK\r\nContent-Length: 0\r\n\r\n"}
            << R::ProtocolError << get;
        QTest::newRow("http: not http") << P::Http << QByteArray() << QList<QByteArray>{QByteArray("\x05\xff", 2)}
                                        << R::ProtocolError << get;
        QTest::newRow("connect: tunnel, then the page")
            << P::Connect << QByteArray()
            << QList<QByteArray>{"HTTP/1.1 200 Connection established\r\n\r\n", judgeReply} << R::Working
            << connect + "\r\n";
        QTest::newRow("connect: credentials sent, tunnel, then the page")
            << P::Connect << login << QList<QByteArray>{"HTTP/1.1 200 Connection established\r\n\r\n", judgeReply}
            << R::Working << connect + "Proxy-Authorization: Basic YW5uOnA6YUBzcw==\r\n\r\n";
        QTest::newRow("connect: a login demand, no credentials")
            << P::Connect << QByteArray() << QList<QByteArray>{demand} << R::NeedsCredentials << connect + "\r\n";
        QTest::newRow("connect: credentials sent, a login demand")
            << P::Connect << login << QList<QByteArray>{demand} << R::CredentialsRefused << connect;
        QTest::newRow("connect: credentials sent, unauthorized")
            << P::Connect << login << QList<QByteArray>{"HTTP/1.0 401 Unauthorized\r\n\r\n"} << R::CredentialsRefused
            << connect;
        QTest::newRow("connect: refused by the proxy")
            << P::Connect << QByteArray() << QList<QByteArray>{"HTTP/1.0 403 Forbidden\r\n\r\n"} << R::Liar
            << QByteArray("CONNECT ");
        QTest::newRow("connect: no http at all")
            << P::Connect << QByteArray() << QList<QByteArray>{"SSH-2.0-OpenSSH_9.2\r\n"} << R::ProtocolError
            << QByteArray("CONNECT ");
        QTest::newRow("socks5: bound address as a name")
            << P::Socks5 << QByteArray()
            << QList<QByteArray>{socks5Ok, QByteArray("\x05\x00\x00\x03\x04host\x1f\x90", 11), judgeReply} << R::Working
            << QByteArray("\x05\x01\x00", 3) + socks5Request;
        QTest::newRow("socks5: bound address as IPv6")
            << P::Socks5 << QByteArray()
            << QList<QByteArray>{socks5Ok, QByteArray("\x05\x00\x00\x04", 4) + QByteArray(18, '\0'), judgeReply}
            << R::Working << QByteArray("\x05\x01\x00", 3);
        QTest::newRow("socks5: wants a password, none given")
            << P::Socks5 << QByteArray() << QList<QByteArray>{QByteArray("\x05\x02", 2)} << R::NeedsCredentials
            << QByteArray("\x05\x01\x00", 3);
        QTest::newRow("socks5: no method of ours, none given")
            << P::Socks5 << QByteArray() << QList<QByteArray>{QByteArray("\x05\xff", 2)} << R::NeedsCredentials
            << QByteArray("\x05\x01\x00", 3);
        // Greeting with both methods, then version 1, each field after its length, then the request.
        const QByteArray socks5Login = QByteArray("\x05\x02\x00\x02\x01\x03", 6) + "ann\x06p:a@ss";
        QTest::newRow("socks5: password asked and taken")
            << P::Socks5 << login
            << QList<QByteArray>{QByteArray("\x05\x02", 2), QByteArray("\x01\x00", 2), bound, judgeReply} << R::Working
            << socks5Login + socks5Request;
        QTest::newRow("socks5: password asked and turned down")
            << P::Socks5 << login << QList<QByteArray>{QByteArray("\x05\x02", 2), QByteArray("\x01\x01", 2)}
            << R::CredentialsRefused << socks5Login;
        QTest::newRow("socks5: credentials offered, none wanted")
            << P::Socks5 << login << QList<QByteArray>{socks5Ok, bound, judgeReply} << R::Working
            << QByteArray("\x05\x02\x00\x02", 4) + socks5Request;
        QTest::newRow("socks5: credentials offered, no method of ours")
            << P::Socks5 << login << QList<QByteArray>{QByteArray("\x05\xff", 2)} << R::ProtocolError
            << QByteArray("\x05\x02\x00\x02", 4);
        QTest::newRow("socks5: judge unreachable")
            << P::Socks5 << QByteArray() << QList<QByteArray>{socks5Ok, QByteArray("\x05\x04\x00\x01\0\0\0\0\0\0", 10)}
            << R::Unreachable << QByteArray("\x05\x01\x00", 3);
        QTest::newRow("socks5: closed after the greeting")
            << P::Socks5 << QByteArray() << QList<QByteArray>{socks5Ok, bound.left(3)} << R::Reset
            << QByteArray("\x05\x01\x00", 3);
        // Version 4, CONNECT, port 8080, 127.0.0.1, the user id, a null byte.
        const QByteArray socks4Request("\x04\x01\x1f\x90\x7f\x00\x00\x01\x00", 9);
        QTest::newRow("socks4: granted") << P::Socks4 << QByteArray()
                                         << QList<QByteArray>{QByteArray("\x00\x5a\0\0\0\0\0\0", 8), judgeReply}
                                         << R::Working << socks4Request;
        QTest::newRow("socks4: granted, the user name as user id")
            << P::Socks4 << login << QList<QByteArray>{QByteArray("\x00\x5a\0\0\0\0\0\0", 8), judgeReply} << R::Working
            << socks4Request.left(8) + "ann" + '\0';
        QTest::newRow("socks4: granted, with its version")
            << P::Socks4 << QByteArray() << QList<QByteArray>{QByteArray("\x04\x5a\0\0\0\0\0\0", 8), judgeReply}
            << R::Working << socks4Request;
        QTest::newRow("socks4: rejected")
            << P::Socks4 << QByteArray() << QList<QByteArray>{QByteArray("\x00\x5b\0\0\0\0\0\0", 8)} << R::Unreachable
            << socks4Request;
        QTest::newRow("socks4: an http answer")
            << P::Socks4 << QByteArray() << QList<QByteArray>{"HTTP/1.0 400 Bad Request\r\n\r\n"} << R::ProtocolError
            << socks4Request;
    }

    void attempt()
    {
        QFETCH(CProtocolAttempt::Protocol, protocol);
        QFETCH(QByteArray, credentials);
        QFETCH(QList<QByteArray>, script);
        QFETCH(CheckResult::Outcome, outcome);
        QFETCH(QByteArray, firstWrite);

        ScriptedProxy server(script);
        Judge judge;
        judge.url = QUrl(u"http://judge.example.com:8080/echo?x=1"_s);
        judge.marker = marker;
        judge.address = QHostAddress(QHostAddress::LocalHost);
        QElapsedTimer clock;
        clock.start();
        // The credentials as a list gives them.
        ProxyList list;
        list.addText(credentials + "127.0.0.1:" + QByteArray::number(server.port()));
        QCOMPARE(list.proxies().size(), size_t(1));
        CProtocolAttempt attempt(protocol, judge, clock);
        attempt.start(list.proxies().front());
        QTRY_VERIFY_WITH_TIMEOUT(!attempt.isRunning(), 5000);
        QCOMPARE(attempt.outcome(), outcome);
        QVERIFY2(server.received().startsWith(firstWrite), server.received().toHex(' ').constData());
        if (outcome == CheckResult::Working)
            QVERIFY(attempt.firstByteMs() >= 0);
        // Only a working attempt's page is read again; the rest is not held.
        QCOMPARE(attempt.reply().isEmpty(), outcome != CheckResult::Working);
    }

    // The protocols a check tries, the first of them alone until the proxy accepts: an https judge only through
    // tunnels, since an HTTP proxy would speak TLS to it itself; SOCKS 4 only to an IPv4 judge.
    void protocolsTried_data()
    {
        QTest::addColumn<QString>("judge");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QList<CProtocolAttempt::Protocol>>("protocols");

        using P = CProtocolAttempt;
        QTest::newRow("http") << u"http://judge.example.com/"_s << u"192.0.2.1"_s
                              << QList<P::Protocol>{P::Http, P::Connect, P::Socks5, P::Socks4};
        QTest::newRow("https") << u"https://judge.example.com/"_s << u"192.0.2.1"_s
                               << QList<P::Protocol>{P::Connect, P::Socks5, P::Socks4};
        QTest::newRow("http, an IPv6 judge")
            << u"http://judge.example.com/"_s << u"2001:db8::1"_s << QList<P::Protocol>{P::Http, P::Connect, P::Socks5};
    }

    void protocolsTried()
    {
        QFETCH(QString, judge);
        QFETCH(QString, address);
        QFETCH(QList<CProtocolAttempt::Protocol>, protocols);

        Judge tried;
        tried.url = QUrl(judge);
        tried.address = QHostAddress(address);
        QCOMPARE(CProxyCheck::protocolsToTry(tried), protocols);
    }

    // What the judge saw of a request, as echo pages write it.
    void judgePage_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("proxyHeader");
        QTest::addColumn<QString>("firstAddress"); // other than the judge's own, 192.0.2.1

        QTest::newRow("cgi names") << QByteArray("SERVER_ADDR = 192.0.2.1\nREMOTE_ADDR = 10.0.0.5\n"
                                                 "HTTP_X_FORWARDED_FOR = 10.0.0.9\n")
                                   << true << u"10.0.0.5"_s;
        QTest::newRow("json") << QByteArray(R"({"headers": {"Via": "1.1 squid"}, "origin": "10.0.0.5"})") << true
                              << u"10.0.0.5"_s;
        QTest::newRow("header lines") << QByteArray("Remote: 10.0.0.5\r\nx-real-ip: 10.0.0.5\r\n") << true
                                      << u"10.0.0.5"_s;
        QTest::newRow("forwarded") << QByteArray("Forwarded: for=10.0.0.9\n") << true << u"10.0.0.9"_s;
        QTest::newRow("words that hold a name")
            << QByteArray("trivia: none\nMy-Via: x\nvia the web\n") << false << QString();
        QTest::newRow("no address beyond the judge's")
            << QByteArray("192.0.2.1 999.1.1.1 1.2.3.4.5 10.0.0.256") << false << QString();
    }

    void judgePage()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, proxyHeader);
        QFETCH(QString, firstAddress);

        const QByteArray reply = "HTTP/1.0 200 OK\r\n\r\n" + body;
        QCOMPARE(JudgePage::showsProxyHeader(reply), proxyHeader);
        QCOMPARE(JudgePage::firstAddress(reply, u"192.0.2.1"_s), firstAddress);
        // Whole addresses only: one that is the start of another is not in the page.
        if (!firstAddress.isEmpty())
            QVERIFY(JudgePage::mentionsAddress(reply, firstAddress));
        QVERIFY(!JudgePage::mentionsAddress(reply, u"10.0.0.1"_s));
        // The head is not the echo.
        QVERIFY(!JudgePage::showsProxyHeader("HTTP/1.0 200 OK\r\nVia: 1.1 cache\r\n\r\nnothing"));
    }

    // Every proxy a text names, in range and each once, with the credentials and the scheme in front of it: a
    // proxy on a longer port of the same address is its own, and so is one with other credentials.
    void proxyList_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("proxies"); // "scheme|user|password|a.b.c.d:port"
        QTest::addColumn<QString>("firstUnusable");

        QTest::newRow("bare, in range, each once")
            << QByteArray("1.2.3.4:8080\r\n001.002.003.004:08080 <td>5.6.7.8:80</td> 5.6.7.8:8080 300.1.1.1:80 "
                          "9.9.9.9:05 9.9.9.9:65536 1234.5.6.7:3128 1.2.3.4:8080")
            << QStringList{"|||1.2.3.4:8080", "|||5.6.7.8:80", "|||5.6.7.8:8080", "|||234.5.6.7:3128"}
            << u"300.1.1.1:80"_s;
        QTest::newRow("credentials, the password holding : and @")
            << QByteArray("user:pass@1.2.3.4:8080\nann:p:a@ss@5.6.7.8:1080\na:b@c:d@9.9.9.9:80")
            << QStringList{"|user|pass|1.2.3.4:8080", "|ann|p:a@ss|5.6.7.8:1080", "|a|b@c:d|9.9.9.9:80"} << QString();
        QTest::newRow("a user alone, and an @ alone") << QByteArray("user@1.2.3.4:80 @5.6.7.8:80")
                                                      << QStringList{"|user||1.2.3.4:80", "|||5.6.7.8:80"} << QString();
        // A password that holds a proxy's text names no proxy of its own.
        QTest::newRow("a proxy text inside a password")
            << QByteArray("u:9.9.9.9:99@1.2.3.4:80") << QStringList{"|u|9.9.9.9:99|1.2.3.4:80"} << QString();
        QTest::newRow("schemes stated, known ones only, escapes decoded in a URL")
            << QByteArray("socks5://1.2.3.4:1080 HTTPS://1.2.3.4:443 ftp://1.2.3.4:21 "
                          "http://us%40er:p%3Ass@5.6.7.8:80 socks4://u%41:p@5.6.7.8:1080 x%41:y@9.9.9.9:80")
            << QStringList{"socks5|||1.2.3.4:1080",      "https|||1.2.3.4:443",      "|||1.2.3.4:21",
                           "http|us@er|p:ss|5.6.7.8:80", "socks4|uA|p|5.6.7.8:1080", "|x%41|y|9.9.9.9:80"}
            << QString();
        QTest::newRow("other credentials, another entry")
            << QByteArray("a:b@1.2.3.4:80 c:d@1.2.3.4:80 a:b@1.2.3.4:80 1.2.3.4:80 ab:@1.2.3.4:80 a:b@1.2.3.4:80")
            << QStringList{"|a|b|1.2.3.4:80", "|c|d|1.2.3.4:80", "|||1.2.3.4:80", "|ab||1.2.3.4:80"} << QString();
        QTest::newRow("a word too long for credentials")
            << QByteArray(1024, 'a') + "@1.2.3.4:80 " + QByteArray(1025, 'b') + "@5.6.7.8:80"
            << QStringList{"|" + QString(1024, u'a') + "||1.2.3.4:80", "|||5.6.7.8:80"} << QString();
        QTest::newRow("credentials end at white space, quotes and markup")
            << QByteArray("<td>u:p@1.2.3.4:80</td> \"x y:z@5.6.7.8:80\" 'q:r@9.9.9.9:80'")
            << QStringList{"|u|p|1.2.3.4:80", "|y|z|5.6.7.8:80", "|q|r|9.9.9.9:80"} << QString();
    }

    void proxyList()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, proxies);
        QFETCH(QString, firstUnusable);

        ProxyList list;
        list.addText(text);
        QStringList read;
        for (const ProxyEndpoint& proxy : list.proxies())
            read << QString::fromLatin1(proxy.statedScheme) + u'|' + QString::fromUtf8(proxy.user) + u'|' +
                        QString::fromUtf8(proxy.password) + u'|' + proxy.addressText() + u':' +
                        QString::number(proxy.port);
        QCOMPARE(read, proxies);
        QCOMPARE(list.firstUnusable(), firstUnusable);
    }
};

QTEST_MAIN(CheckTest)
#include "tst_check.moc"
