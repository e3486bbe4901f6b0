#include "node/node.h"

#include <cstdio>
#include <memory>

#include "node/birth_date.h"
#include "node/channel_marks.h"
#include "node/command_files.h"
#include "node/control_panel.h"
#include "node/door_run.h"
#include "node/language.h"
#include "node/network_detect.h"
#include "node/node_startup.h"
#include "node/offline_event.h"
#include "node/panel_keys.h"
#include "node/session_controller.h"
#include "node/script_interpreter.h"
#include "node/signup.h"
#include "node/start_script.h"
#include "node/twc_session.h"
#include "node/wait_duties.h"
#include "node/wait_for_caller.h"
#include "platform/console.h"
#include "platform/process.h"

namespace quorim::node {

int RunNode(const std::string& commandLine, const std::string& home, const std::string& dszlog,
            bool lastNodeKilled) {
  std::unique_ptr<Console> console = OpenConsole();
  StartInput in;
  in.commandLine = commandLine;
  in.home = home;
  in.dszlog = dszlog;
  in.lastNodeKilled = lastNodeKilled;
  in.consoleLine = [&](std::string_view s) {
    console->Write(s);
    console->Write("\r\n");
  };
  NodeProcess p;
  p.console = console.get();
  if (!StartNode(in, p)) return 1;
  SessionController controller(p, NodeSessionSeams(p));
  InstallTwcHooks(controller.session());
  return controller.Run();
}

}  // namespace quorim::node

namespace quorim::node {

SessionSeams NodeSessionSeams(NodeProcess& p) {
  SessionSeams seams;
  seams.signUp = [](CallerSession& s) { return SignUpNewUser(s); };
  seams.selectLanguage = [&p](CallerSession& s) { SelectLanguage(s, p.control); };
  seams.askBirthDate = [](CallerSession& s) { AskBirthDate(s); };
  seams.detectNetwork = [&p](CallerSession& s) {
    DetectSeams d;
    d.clientPacket = [](CallerSession& cs) {
      int type = 0;
      std::string data;
      HandleTwcPacket(cs, 0, type, data);
    };
    d.setActivity = [&p, &s](const std::string& activity) {
      if (IoStatus st = SetChannelActivity(p.control, s.ctx.channel, activity); !st) {
        s.Log("Channel status not written: " + st.message);
      }
    };
    return DetectNetworkCaller(s, d);
  };
  // One interpreter for the node's life: script values outlive calls.
  auto scripts = std::make_shared<std::unique_ptr<ScriptInterpreter>>();
  auto menus = std::make_shared<std::unique_ptr<CallerMenus>>();
  seams.runSession = [&p, scripts, menus](CallerSession& s) {
    if (!*scripts) {
      ScriptSeams ss;
      ss.beep = [&p] {
        if (p.console) p.console->Write("\a");
      };
      ss.localControlPanel = [&p, &s] {
        if (p.console) RunLocalControlPanel(s, *p.console);
      };
      *scripts = std::make_unique<ScriptInterpreter>(s, ss);
      ScriptInterpreter* interp = scripts->get();
      s.out.hooks().run_script = [interp](const std::string& name) { interp->RunScript(name); };
      *menus = std::make_unique<CallerMenus>(s, *interp);
      // The sysop's Shift-F5: the command processor as a door.
      s.keys.hooks().run_door = [&s](const std::string& comspec) {
        RunCommandProcessorDoor(s, comspec);
      };
    }
    return RunStartScriptAndMenus(s, **scripts, **menus);
  };
  // One set of wait seams for the node's life: their duties keep state
  // from one wait to the next.
  auto wait = std::make_shared<WaitSeams>(NodeWaitSeams(p));
  seams.waitForCaller = [&p, wait](CallerSession& s) {
    WaitPlace place;
    place.console = p.console;
    place.control = &p.control;
    // Beside a panel the node's log is its standard error, unless that is
    // the panel's terminal too (run-board's console windows send it to the
    // line's log).
    if (ConsoleIsHeadless(2, 2)) {
      place.log = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    }
    return WaitForCaller(s, *wait, place);
  };
  return seams;
}

namespace {

// The control panel and its keys; last, as the keys count idle minutes
// through the seam set before them.
void AddPanelSeams(NodeProcess& p, WaitSeams& seams) {
  seams.drawPanel = [&p](CallerSession& s, int mode) {
    if (p.console) DrawControlPanel(s, *p.console, mode);
  };
  seams.panelKey = [&p, idle = seams.countIdleMinutes](CallerSession& s, int key) {
    PanelKeySeams keys;
    keys.console = p.console;
    keys.takeModemOffHook = [&p] { NodeWaitActions(p).OffHook(); };
    // The sysop's programs share the console's terminal, never the line.
    keys.runCommand = [&s](const std::string& command) {
      ConsolePause pause;
      return RunWaitCommand(s, command, false);
    };
    if (idle) keys.countIdleMinutes = [&s, idle] { idle(s); };
    keys.drawPanel = [&p, &s](int mode) {
      if (p.console) DrawControlPanel(s, *p.console, mode);
    };
    keys.runShell = [&p](const std::vector<std::string>& argv) {
      ConsolePause pause;
      ProcessOptions opt;
      if (!p.ctx.mainDir.empty()) opt.cwd = p.ctx.mainDir;
      return RunProgram(argv, opt);
    };
    return HandlePanelKey(s, keys, key);
  };
}

}  // namespace

WaitSeams NodeWaitSeams(NodeProcess& p) {
  WaitSeams seams;
  // The command files, events and offline wait keep their state for the
  // node's life.
  struct Duties {
    explicit Duties(NodeProcess& p) : actions(NodeWaitActions(p)), duties(actions), files(actions) {}
    WaitActions actions;
    WaitDuties duties;
    CommandFiles files;
  };
  auto d = std::make_shared<Duties>(p);
  seams.runPollFiles = [d](CallerSession& s) { d->files.RunPollFiles(s); };
  seams.loadEvents = [d](CallerSession& s) { d->duties.LoadEvents(s); };
  seams.channelOneDuties = [d](CallerSession& s, int64_t secondsWaited) {
    return d->duties.ChannelOneDuties(s, secondsWaited);
  };
  seams.offlineCheck = [d](CallerSession& s) { return RunOfflineCheck(s, d->actions); };
  seams.commandFile = [d](CallerSession& s) { return d->files.ObeyCommandFile(s); };
  seams.countIdleMinutes = [d](CallerSession& s) { d->duties.CountIdleMinutes(s); };
  seams.computeMinutesToEvent = [d](CallerSession& s) { d->duties.ComputeMinutesToEvent(s); };
  AddPanelSeams(p, seams);
  return seams;
}

}  // namespace quorim::node
