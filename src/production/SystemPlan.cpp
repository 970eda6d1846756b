/*
 * Turns the survey of the network into an ordered plan. AssignWaitingNode must run after the
 * survey's nodes are filled and before OrderSystemPlan, because OrderSystemPlan reads the
 * waitingNode and blocked values it sets. text() and will() give the before and after words of
 * each step.
 */
#include "production/SystemPlan.h"

#include "comms/NodeQueries.h"
#include "files/NodeTypes.h"

#include <algorithm>

namespace orbix {

QString NodeOnNetwork::text() const
{
    switch (state) {
    // osRead chooses whether the version, formatted by VersionText, is shown.
    case Live: return osRead ? QStringLiteral("live, OS ") + VersionText(osMajor, osMinor) : QStringLiteral("live");
    case Waiting: return QStringLiteral("waiting at 99");
    case Absent: break;
    }
    return QStringLiteral("absent");
}

void AssignWaitingNode(const SystemDesignSet &designs, SystemSurvey &survey)
{
    // Cleared first, so a second call starts afresh; with nobody at 99, blocked is left as it was.
    survey.waitingNode = 0;
    if (!survey.status.InvalidNodeFound)
        return;
    std::vector<int> candidates;
    for (const SystemDesign &d : designs.designs) {
        // operator[] adds an Absent entry for a plan node the survey lacks. For example, with
        // nodes 3 and 7 not live and a known type at 99 that only node 7's Design has, node 7 is
        // the one candidate.
        if (survey.nodes[d.node()].state == NodeOnNetwork::Live)
            continue;
        if (survey.typeAt99 != NodeTypeUnknown && d.file.nodeType != survey.typeAt99)
            continue;
        candidates.push_back(d.node());
    }
    if (candidates.size() == 1) {
        survey.waitingNode = candidates.front();
        survey.nodes[survey.waitingNode].state = NodeOnNetwork::Waiting;
        return;
    }
    const QString type = survey.typeAt99 != NodeTypeUnknown
                             ? QStringLiteral("A node of type ") + BuiltInNodeTypeName(survey.typeAt99)
                             : QStringLiteral("A node");
    // No candidate and several candidates both block the whole plan; only the wording differs.
    if (candidates.empty()) {
        survey.blocked = type + QStringLiteral(" waits at 99 and no Design of the plan for a node that is not live "
                                               "fits it; while it waits no live node can be downloaded");
    } else {
        QStringList numbers;
        for (int n : candidates)
            numbers << QString::number(n);
        survey.blocked = type + QStringLiteral(" waits at 99 and the plan cannot tell which of nodes ") +
                         numbers.join(QStringLiteral(", ")) + QStringLiteral(" it is; download it on its own first");
    }
}

QString PlanStep::will() const
{
    switch (action) {
    // The waiting flag only changes the wording of a download.
    case Download: return waiting ? QStringLiteral("download first: waits at 99") : QStringLiteral("download");
    case NotFound: return QStringLiteral("skip: not found");
    case Blocked: break;
    }
    return QStringLiteral("skip: ") + why;
}

std::vector<PlanStep> OrderSystemPlan(const SystemDesignSet &designs, const SystemSurvey &survey)
{
    std::vector<PlanStep> steps;
    for (const SystemDesign &d : designs.designs) {
        PlanStep s;
        s.design = d;
        // find rather than operator[], since the survey is const; a node missing from it stays
        // Absent.
        const auto seen = survey.nodes.find(d.node());
        if (seen != survey.nodes.end())
            s.seen = seen->second;
        s.waiting = survey.waitingNode == d.node();
        // A blocked survey turns every step into a skip, even for live nodes.
        if (!survey.blocked.isEmpty()) {
            s.action = PlanStep::Blocked;
            s.why = survey.blocked;
        } else if (s.waiting || s.seen.state == NodeOnNetwork::Live) {
            s.action = PlanStep::Download;
        } else {
            s.action = PlanStep::NotFound;
            s.why = QStringLiteral("neither live nor waiting at 99");
        }
        steps.push_back(s);
    }
    // The waiting node first, the rest by node number (the designs come in that order).
    std::stable_sort(steps.begin(), steps.end(),
                     [](const PlanStep &a, const PlanStep &b) { return a.waiting && !b.waiting; });
    // The sort only moves the waiting step forward. For example, designs 2, 5 and 9 with 9 waiting
    // give 9, 2, 5.
    return steps;
}

} // namespace orbix
