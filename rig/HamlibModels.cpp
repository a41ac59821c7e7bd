// SPDX-License-Identifier: GPL-3.0-or-later
#include "rig/HamlibModels.h"

#include "rig/HamlibProcess.h"

#include <hamlib/rig.h>
#include <hamlib/rotator.h>

#include <algorithm>

namespace orvanedec::rig {

namespace {

// Lists the models Hamlib supports, sorted for display. HamlibModels() loads the backends, then
// has Hamlib call AddRig() or AddRotator() for each model, with the result vector handed through
// as the untyped data pointer.
int AddRig(const rig_caps* caps, rig_ptr_t data)
{
    static_cast<std::vector<HamlibModel>*>(data)->push_back(
        { static_cast<int>(caps->rig_model), QString::fromUtf8(caps->mfg_name), QString::fromUtf8(caps->model_name) });
    return 1; // go on
}

// data must be the vector of HamlibModel that HamlibModels() passes; a nonzero return keeps the
// listing going.
int AddRotator(const rot_caps* caps, rig_ptr_t data)
{
    static_cast<std::vector<HamlibModel>*>(data)->push_back(
        { static_cast<int>(caps->rot_model), QString::fromUtf8(caps->mfg_name), QString::fromUtf8(caps->model_name) });
    return 1;
}

} // namespace

std::vector<HamlibModel> HamlibModels(Device device)
{
    PrepareHamlib();
    std::vector<HamlibModel> models;
    if (device == Device::Rig) {
        // Hamlib lists only models whose backends are loaded, so this has to come before the
        // listing.
        rig_load_all_backends();
        rig_list_foreach(AddRig, &models);
    } else {
        rot_load_all_backends();
        rot_list_foreach(AddRotator, &models);
    }
    std::sort(models.begin(), models.end(), [](const HamlibModel& a, const HamlibModel& b) {
        const int byMaker = QString::compare(a.maker, b.maker, Qt::CaseInsensitive);
        if (byMaker != 0)
            return byMaker < 0;
        const int byName = QString::compare(a.name, b.name, Qt::CaseInsensitive);
        // The model number settles equal names, so the order does not depend on how Hamlib listed
        // them.
        return byName != 0 ? byName < 0 : a.number < b.number;
    });
    return models;
}

QString HamlibVersion()
{
    return QString::fromUtf8(hamlib_version2);
}

} // namespace orvanedec::rig
