#pragma once

#include "check/proxyendpoint.h"

#include <QByteArray>
#include <QString>

#include <string>
#include <unordered_set>
#include <vector>

// The proxies a text names, each once, in the order first seen: every "a.b.c.d:port" text (one to three digits a
// group, two to five a port), left to right, as a regular expression's global match finds them. Not the
// extraction's rule, which takes every copy of a proxy out of the page once it is written: in a list that loses
// "1.2.3.4:8080" behind "1.2.3.4:80". Texts that name no usable proxy ("300.1.2.3:80", port 0 to 9, which no list
// of ours could name again) are counted, not checked.
// A proxy may come with credentials and a scheme, as paid lists and curl write them:
// "socks5://user:password@a.b.c.d:port". The credentials run from the start of the word (after white space, a
// quote or an angle bracket, or after "scheme://") to the last "@" before the address, so a password may hold ":"
// and "@"; the user name ends at the first ":". In the form with a scheme, which is a URL, "%XX" escapes are
// decoded; bare, the credentials are taken as written. The same proxy with other credentials is another entry.
class ProxyList
{
public:
    // Adds the proxies of one text: any text, one of our output lists among them.
    void addText(const QByteArray& text);
    // Adds one "a.b.c.d:port" text as the extraction wrote it: no credentials, no scheme.
    void addProxyText(const char* text, int length, int colon);
    // Reads a whole file; false with the reason when it cannot be read.
    bool addFile(const QString& path, QString* failure);

    const std::vector<ProxyEndpoint>& proxies() const { return m_proxies; }
    int unusable() const { return m_unusable; }
    QString firstUnusable() const { return m_firstUnusable; }

    // The proxy a text names, when it names a usable one.
    static bool parse(const char* text, int length, int colon, ProxyEndpoint* proxy);

private:
    void add(const ProxyEndpoint& proxy);
    // What stands in front of the proxy at `start` in `text`: its scheme and credentials.
    static void readPrefix(const QByteArray& text, qsizetype start, ProxyEndpoint* proxy);

    std::vector<ProxyEndpoint> m_proxies;
    std::unordered_set<quint64> m_seen;                    // keys of m_proxies without credentials
    std::unordered_set<std::string> m_seenWithCredentials; // key, user and password of the others
    int m_unusable = 0;
    QString m_firstUnusable;
};
