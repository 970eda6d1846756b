/*
 * Maps serial devices to the COM numbers 1..16 that the rest of the program uses. In native mode
 * the number comes straight from a "COMn" port name. In assigned mode each device's key is looked
 * up in m_known, which is loaded once at construction from a tab-separated file and rewritten
 * whenever update gives or changes a number. Run-only bindings in m_bound take precedence in both
 * update's result and devicePath, and none of them is stored.
 */
#include "transports/ComPortNumbering.h"

#include "settings/OwnFiles.h"

#include <QFile>
#include <QRegularExpression>

namespace orbix {

namespace {

// Every array here has kMaxPort + 1 slots with slot 0 unused, so this check also keeps each index
// in range.
bool validNumber(int n)
{
    return n >= 1 && n <= ComPortNumbering::kMaxPort;
}

// Zero-padded to four upper-case hex digits, for example vendor 0x1a and product 0x2b give
// "001A:002B"; parseUsbId reads this form back.
QString usbIdText(UsbId id)
{
    return QStringLiteral("%1:%2")
        .arg(id.vendor, 4, 16, QLatin1Char('0'))
        .arg(id.product, 4, 16, QLatin1Char('0'))
        .toUpper();
}

// One to four hex digits on each side, so both values fit in 16 bits; spaces or any other text
// give nullopt.
std::optional<UsbId> parseUsbId(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^([0-9A-Fa-f]{1,4}):([0-9A-Fa-f]{1,4})$"));
    const auto m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    return UsbId{std::uint16_t(m.captured(1).toUInt(nullptr, 16)), std::uint16_t(m.captured(2).toUInt(nullptr, 16))};
}

// The number of a Windows port name "COMn", 0 for any other name.
int nativeNumber(const QString &portName)
{
    // Only one or two digits match and case is ignored, so "com7" gives 7 and "COM123" gives 0;
    // callers still reject 17..99 with validNumber.
    static const QRegularExpression pattern(QStringLiteral("^COM([0-9]{1,2})$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const auto m = pattern.match(portName);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

} // namespace

std::optional<ComBinding> parseComBinding(const QString &text)
{
    // An index of 0 or less means there is no '=' or the number before it is empty.
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    if (eq <= 0)
        return std::nullopt;
    bool ok = false;
    ComBinding b;
    b.number = text.left(eq).trimmed().toInt(&ok);
    if (!ok || !validNumber(b.number))
        return std::nullopt;
    b.path = text.mid(eq + 1);
    // The last '@' is used, so an earlier '@' stays in the path. For example "3=/dev/ttyS1@1A:2B"
    // gives number 3, path "/dev/ttyS1" and identity 001A:002B; a malformed suffix rejects the
    // whole binding.
    const qsizetype at = b.path.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) {
        b.usbId = parseUsbId(b.path.mid(at + 1));
        if (!b.usbId)
            return std::nullopt;
        b.path.truncate(at);
    }
    if (b.path.isEmpty())
        return std::nullopt;
    return b;
}

ComPortNumbering::ComPortNumbering(QString storePath, Mode mode) : m_storePath(std::move(storePath)), m_mode(mode)
{
    // Native mode never reads the file, so stored numbers play no part there.
    if (m_mode == Mode::Assigned)
        load();
}

ComPortNumbering::Mode ComPortNumbering::defaultMode()
{
#ifdef Q_OS_WIN
    return Mode::Native;
#else
    return Mode::Assigned;
#endif
}

void ComPortNumbering::bind(const ComBinding &binding)
{
    // Invalid bindings are dropped silently, and a later binding for the same number replaces the
    // earlier one.
    if (validNumber(binding.number) && !binding.path.isEmpty())
        m_bound[std::size_t(binding.number)] = binding;
}

QString ComPortNumbering::keyOf(const SerialPortEntry &e)
{
    // Keying by USB identity and serial number lets a device keep its number when its path
    // changes; without a serial number the path is the key, so a device that moves gets a new
    // number.
    if (e.hasUsbId && !e.serialNumber.isEmpty()) {
        // A serial number is whatever the device says; keep it to one storable word.
        QString serial = e.serialNumber;
        // Whitespace and non-printable characters are replaced so the key stays one field of a
        // tab-separated line; characters above 0xFF are replaced because store writes Latin-1.
        for (QChar &c : serial)
            if (c.isSpace() || !c.isPrint() || c.unicode() > 0xFF)
                c = QLatin1Char('_');
        return QStringLiteral("usb:") + usbIdText(e.usbId) + QLatin1Char(':') + serial;
    }
    return e.systemLocation;
}

int ComPortNumbering::assignNumber(const QString &key, const std::array<bool, kMaxPort + 1> &presentNumbers)
{
    // A number never given (nor bound for this run) first; else the lowest number whose device
    // is away, which that device then loses.
    for (int pass = 0; pass < 2; ++pass) {
        for (int n = 1; n <= kMaxPort; ++n) {
            const auto i = std::size_t(n);
            // Bound and present numbers are skipped in both passes.
            if (m_bound[i] || presentNumbers[i])
                continue;
            if (pass == 0 && m_known[i])
                continue;
            // The old device's entry is overwritten with a blank path and identity; update's
            // record fills these in, and the old device becomes a newcomer when it returns.
            m_known[i] = Known{key, {}, false, {}};
            return n;
        }
    }
    return 0;
}

QList<NumberedPort> ComPortNumbering::update(const QList<SerialPortEntry> &present)
{
    std::array<std::optional<NumberedPort>, kMaxPort + 1> found;
    std::array<bool, kMaxPort + 1> presentNumbers{};
    bool changed = false;

    // In assigned mode this dereferences m_known[n], which holds because it is called only for a
    // known key or right after assignNumber fills the slot.
    auto record = [&](int n, const SerialPortEntry &e) {
        const auto i = std::size_t(n);
        presentNumbers[i] = true;
        found[i] = NumberedPort{n, e.systemLocation, e.hasUsbId, e.usbId, true, false};
        if (m_mode == Mode::Assigned) {
            Known &k = *m_known[i];
            if (k.path != e.systemLocation || k.hasUsbId != e.hasUsbId || !(k.usbId == e.usbId))
                changed = true;
            k.path = e.systemLocation;
            k.hasUsbId = e.hasUsbId;
            k.usbId = e.usbId;
        }
    };

    // Newcomers wait until every recognised device has claimed its number, so a new device cannot
    // take over the number of one that is present.
    QList<const SerialPortEntry *> newcomers;
    for (const SerialPortEntry &e : present) {
        if (e.systemLocation.isEmpty())
            continue;
        if (m_mode == Mode::Native) {
            const int n = nativeNumber(e.portName);
            if (validNumber(n))
                record(n, e);
            continue;
        }
        const QString key = keyOf(e);
        int n = 0;
        for (int i = 1; i <= kMaxPort && n == 0; ++i)
            if (m_known[std::size_t(i)] && m_known[std::size_t(i)]->key == key)
                n = i;
        // A second entry with an already-present key becomes a newcomer instead of sharing that
        // number.
        if (n == 0 || presentNumbers[std::size_t(n)])
            newcomers << &e;
        else
            record(n, e);
    }
    for (const SerialPortEntry *e : newcomers) {
        const int n = assignNumber(keyOf(*e), presentNumbers);
        if (n == 0)
            continue; // sixteen devices present already
        changed = true;
        record(n, *e);
    }
    // The file is rewritten only when a number was given or a remembered path or identity changed.
    if (changed)
        store();

    QList<NumberedPort> result;
    for (int n = 1; n <= kMaxPort; ++n) {
        const auto i = std::size_t(n);
        // A bound number is listed as present even when the platform does not list its path.
        if (const auto &b = m_bound[i]) {
            NumberedPort p{n, b->path, bool(b->usbId), b->usbId.value_or(UsbId{}), true, true};
            // A bound path without its own identity keeps the one the platform reports for it.
            for (const auto &f : found)
                if (!b->usbId && f && f->path == b->path)
                    p.hasUsbId = f->hasUsbId, p.usbId = f->usbId;
            result << p;
            continue;
        }
        std::optional<NumberedPort> p = found[i];
        // A remembered but absent device is still listed, with present false, as Windows keeps
        // unplugged ports.
        if (!p && m_known[i])
            p = NumberedPort{n, m_known[i]->path, m_known[i]->hasUsbId, m_known[i]->usbId, false, false};
        if (!p)
            continue;
        // A device bound to another number for this run is reached only through that number.
        bool boundElsewhere = false;
        for (const auto &b : m_bound)
            boundElsewhere = boundElsewhere || (b && b->path == p->path);
        if (!boundElsewhere)
            result << *p;
    }
    return result;
}

QString ComPortNumbering::devicePath(int comNumber) const
{
    if (!validNumber(comNumber))
        return {};
    const auto i = std::size_t(comNumber);
    if (m_bound[i])
        return m_bound[i]->path;
    // In native mode any valid number yields "COMn", even when no such port exists.
    if (m_mode == Mode::Native)
        return QStringLiteral("COM") + QString::number(comNumber);
    return m_known[i] ? m_known[i]->path : QString();
}

void ComPortNumbering::load()
{
    if (m_storePath.isEmpty())
        return;
    QFile file(m_storePath);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // One line per number: number, key, last path and USB identity, separated by tabs.
    // Anything malformed is skipped; the device then gets a number again when next seen.
    const QByteArray bytes = file.read(qint64(64) * 1024);
    for (const QByteArray &rawLine : bytes.split('\n')) {
        const QString line = QString::fromLatin1(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() < 3)
            continue;
        bool ok = false;
        const int n = fields[0].toInt(&ok);
        // The first line for a number wins; later lines reusing the number or an existing key are
        // skipped.
        if (!ok || !validNumber(n) || m_known[std::size_t(n)] || fields[1].isEmpty())
            continue;
        bool duplicate = false;
        for (const auto &k : m_known)
            duplicate = duplicate || (k && k->key == fields[1]);
        if (duplicate)
            continue;
        Known k{fields[1], fields[2], false, {}};
        if (fields.size() > 3) {
            if (const auto id = parseUsbId(fields[3])) {
                k.hasUsbId = true;
                k.usbId = *id;
            }
        }
        m_known[std::size_t(n)] = k;
    }
}

void ComPortNumbering::store() const
{
    if (m_storePath.isEmpty())
        return;
    // The comment line is skipped by load because it starts with '#'.
    QByteArray bytes = "# COM numbers given to serial devices: number, device, path, USB id\n";
    for (int n = 1; n <= kMaxPort; ++n) {
        const auto &k = m_known[std::size_t(n)];
        if (!k || k->path.contains(QRegularExpression(QStringLiteral("[\\t\\r\\n]"))))
            continue; // a path that would break the line is remembered for this run only
        bytes += QString::number(n).toLatin1() + '\t' + k->key.toLatin1() + '\t' + k->path.toLatin1() + '\t' +
                 (k->hasUsbId ? usbIdText(k->usbId).toLatin1() : QByteArray()) + '\n';
    }
    // Written whole or not at all; when it cannot be written the numbers hold for this run.
    replaceFileWhole(m_storePath, bytes);
}

} // namespace orbix
