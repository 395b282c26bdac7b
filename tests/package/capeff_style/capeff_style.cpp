// A Qt style plugin such as any user can point a Qt program at (QT_PLUGIN_PATH and
// QT_STYLE_OVERRIDE=capeffprobe): once loaded, it notes the capabilities it runs with (the
// CapEff line of /proc/self/status) in the file CAPEFF_PROBE_OUT names.
#include <QFile>
#include <QStyleFactory>
#include <QStylePlugin>

class CapEffStylePlugin : public QStylePlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QStyleFactoryInterface_iid FILE "capeff_style.json")

public:
    QStyle* create(const QString&) override {
        QFile status(QStringLiteral("/proc/self/status"));
        QFile out(qEnvironmentVariable("CAPEFF_PROBE_OUT"));
        if (status.open(QIODevice::ReadOnly) && out.open(QIODevice::Append)) {
            for (const QByteArray& line : status.readAll().split('\n')) {
                if (line.startsWith("CapEff:"))
                    out.write(line + '\n');
            }
        }
        return QStyleFactory::create(QStringLiteral("Fusion"));
    }
};

#include "capeff_style.moc"
