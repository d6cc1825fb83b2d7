// The main window's side of its controllers and of the database window: what they ask
// of the window, answered from its pages, views and controllers.
#pragma once

#include <memory>

#include "app/Navigation.h"
#include "app/ToolsGlue.h"
#include "knowledge/KnowledgeDBForm.h"

namespace kv {

class Tmainform;

std::unique_ptr<INavigationHost> MakeNavigationLink(Tmainform& window);
std::unique_ptr<IToolsHost> MakeToolsLink(Tmainform& window);
std::unique_ptr<IKnowledgeFileHost> MakeKnowledgeLink(Tmainform& window);

}  // namespace kv
