#!/usr/bin/env python3
"""Usage: rules.py [--on EVENT,...] [--presets CMAKE_PRESETS] [--commands COMMANDS] WORKFLOW

Checks the GitHub workflow WORKFLOW for what its schema cannot say, and fails, naming each
problem, unless:
- it runs on pushes to main and on every pull request, and on nothing else (or, with --on, on
  the events EVENT... alone);
- with --presets, its job `checks` runs, as its matrix `preset`, `default` and each check
  preset of CMAKE_PRESETS, in their order, and nothing else;
- no job or step forgives its failure: no continue-on-error, no `|| true`, `|| :`, `|| exit 0`
  or `set +e`, and no script that its shell would judge by its last command alone;
- every job has timeout-minutes;
- every action is pinned by the full commit it runs;
- only pull requests' runs are cancelled by a newer one;
- with --commands, each command of COMMANDS (doc/commands.toml) is run, as a step of its own
  and exactly as written there, by each job that its `jobs` names.
"""

import argparse
import re
import sys
import tomllib
from pathlib import Path

import yaml

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))
from presets import check_presets  # noqa: E402

# How GitHub runs a step's script in each shell of its own (`shell: bash` is
# `bash --noprofile --norc -eo pipefail {0}`): whether the script stops at the first failing
# command, and whether a pipeline fails when any of its commands does.
SHELLS = {
    "bash": (True, True),
    "sh": (True, False),  # sh -e {0}
    "default": (True, False),  # bash -e {0}, where no shell is named off Windows
}
FORGIVING = re.compile(r"\|\|\s*(?:true|:|exit(?:\s+/b)?\s+0)(?![\w-])|\bset\s+\+[a-z]*e")
PIPE = re.compile(r"(?<!\|)\|(?!\|)")
# What starts a second command on the same line in cmd, which judges a script by its last
# command alone.
SEPARATORS = {"cmd": re.compile(r"(?<![&>])&(?!&)")}
PINNED = re.compile(r"[\w.-]+/[\w./-]+@[0-9a-f]{40}")
PULL_REQUESTS_ONLY = "${{ github.event_name == 'pull_request' }}"


def shell_of(workflow, job, step):
    """The shell that runs STEP's script, as GitHub picks it."""
    for holder in (step, job.get("defaults", {}).get("run", {}),
                   workflow.get("defaults", {}).get("run", {})):
        if "shell" in holder:
            return holder["shell"]
    return "pwsh" if "windows" in str(job.get("runs-on", "")) else "default"


def semantics(shell):
    """(whether a failing command stops the script, whether a failing pipeline does)"""
    if shell in SHELLS:
        return SHELLS[shell]
    words = shell.split()
    if words and Path(words[0]).name in ("bash", "sh"):
        options = [word for word in words[1:] if re.fullmatch(r"-[a-z]+", word)]
        return any("e" in option for option in options), "pipefail" in words
    return False, False


def script_lines(script):
    """The script's lines that run, a line continued with a backslash joined to the next."""
    joined = re.sub(r"\\\n", " ", script.strip())
    return [line for line in joined.splitlines()
            if line.strip() and not line.lstrip().startswith("#")]


def script_problems(script, shell):
    """What in SCRIPT, run by SHELL, lets a failing command pass."""
    problems = []
    if FORGIVING.search(script):
        problems.append(f"forgives its failure: {FORGIVING.search(script).group(0)}")
    stops, pipefail = semantics(shell)
    lines = script_lines(script)
    if not stops:
        separator = SEPARATORS.get(shell)
        if len(lines) > 1 or (separator and lines and separator.search(lines[0])):
            problems.append(f"runs several commands under {shell}, which judges the step by "
                            "its last command alone: give each its own step, or chain them "
                            "with &&")
        return problems
    for line in lines[:-1]:
        if "&&" in line:
            problems.append(f"runs an && list before its last line, whose failure {shell} -e "
                            f"passes over: {line.strip()}")
    if not pipefail and any(PIPE.search(line) for line in lines):
        problems.append(f"runs a pipeline under {shell} without pipefail, which judges it by "
                        "its last command alone")
    return problems


def trigger_problems(workflow, events):
    # YAML 1.1, as PyYAML reads it, takes the key `on` for true.
    triggers = workflow.get("on", workflow.get(True))
    if isinstance(triggers, str):
        triggers = {triggers: None}
    elif isinstance(triggers, list):
        triggers = dict.fromkeys(triggers)
    if events:
        if set(triggers or {}) != set(events):
            return [f"on: runs on {sorted(triggers or {})}, not on {sorted(events)}"]
        return []
    problems = []
    if set(triggers or {}) != {"push", "pull_request"}:
        problems.append(f"on: runs on {sorted(triggers or {})}, not on push and pull_request")
    if triggers and "push" in triggers and triggers["push"] != {"branches": ["main"]}:
        problems.append("on.push: runs on pushes to other branches than main, or not on all "
                        "of main's: branches: [main] alone")
    if triggers and triggers.get("pull_request"):
        problems.append("on.pull_request: leaves some pull requests out")
    return problems


def concurrency_problems(where, concurrency, workflow_level):
    if concurrency is None:
        return []
    if isinstance(concurrency, str):
        concurrency = {"group": concurrency}
    problems = []
    cancel = concurrency.get("cancel-in-progress", False)
    if cancel not in (False, PULL_REQUESTS_ONLY):
        shown = "true" if cancel is True else cancel
        problems.append(f"{where}: cancel-in-progress is {shown}, which cancels runs on main "
                        f"too: false, or {PULL_REQUESTS_ONLY}")
    if workflow_level and "github.run_id" not in str(concurrency.get("group", "")):
        problems.append(f"{where}: the group is not a run's own on main, where a newer run "
                        "would cancel one still waiting: end it in github.run_id there")
    return problems


def step_name(step):
    """STEP as a run's page on GitHub names it: by its name, or else as `Run` and the first line
    of its script or the action it uses. So a message names it by what a step added before it
    leaves alone."""
    if "name" in step:
        return str(step["name"])
    if "run" in step:
        return "Run " + str(step["run"]).strip().splitlines()[0]
    return f"Run {step.get('uses', '')}"


def job_problems(workflow, name, job):
    where = f"jobs.{name}"
    problems = concurrency_problems(f"{where}.concurrency", job.get("concurrency"), False)
    if job.get("continue-on-error", False) is not False:
        problems.append(f"{where}: continue-on-error forgives its failure")
    timeout = job.get("timeout-minutes")
    if isinstance(timeout, bool) or not isinstance(timeout, (int, float)) or timeout <= 0:
        problems.append(f"{where}: has no timeout-minutes")
    for step in job.get("steps", []):
        step_where = f'{where}, step "{step_name(step)}"'
        if step.get("continue-on-error", False) is not False:
            problems.append(f"{step_where}: continue-on-error forgives its failure")
        uses = step.get("uses")
        if uses and not uses.startswith("./") and not PINNED.fullmatch(uses):
            problems.append(f"{step_where}: {uses} is not pinned by a full commit SHA")
        if "run" in step:
            shell = shell_of(workflow, job, step)
            problems += [f"{step_where}: {problem}" for problem in
                         script_problems(str(step["run"]), shell)]
    return problems


def command_problems(jobs, commands, commands_path):
    problems = []
    for command in commands:
        for name in command.get("jobs", []):
            job = jobs.get(name)
            if job is None:
                problems.append(f"jobs.{name}: missing, though {commands_path} has it run "
                                f"{command['id']}")
                continue
            runs = [step for step in job.get("steps", [])
                    if str(step.get("run", "")).strip() == command["text"] and "if" not in step]
            if "if" in job or not runs:
                problems.append(f"jobs.{name}: does not run {command['id']} of {commands_path} "
                                f"unconditionally, as a step of its own, exactly as written: "
                                f"{command['text']}")
    return problems


def matrix_problems(jobs, presets_path):
    """Whether the job checks runs default and each check preset, as its matrix."""
    expected = ["default"] + check_presets(presets_path)
    matrix = jobs.get("checks", {}).get("strategy", {}).get("matrix", {})
    if matrix.keys() != {"preset"} or matrix["preset"] != expected:
        return [f"jobs.checks: its matrix is {matrix}, not the presets default and the check "
                f"presets of {presets_path} alone: {expected}"]
    return []


def main(workflow_path, commands_path=None, events=None, presets_path=None):
    try:
        workflow = yaml.safe_load(Path(workflow_path).read_text(encoding="utf-8"))
        commands = []
        if commands_path:
            commands = tomllib.loads(Path(commands_path).read_text(encoding="utf-8"))["command"]
    except (OSError, yaml.YAMLError, tomllib.TOMLDecodeError, KeyError) as error:
        sys.exit(f"cannot read {workflow_path} and the commands of {commands_path}: {error}")
    jobs = workflow.get("jobs", {})
    problems = trigger_problems(workflow, events)
    if presets_path:
        problems += matrix_problems(jobs, presets_path)
    problems += concurrency_problems("concurrency", workflow.get("concurrency"), True)
    for name, job in jobs.items():
        problems += job_problems(workflow, name, job)
    problems += command_problems(jobs, commands, commands_path)
    for problem in problems:
        print(f"{workflow_path}: {problem}")
    if problems:
        return 1
    ran = f", and run each command of {commands_path} that names them" if commands_path else ""
    print(f"{workflow_path}: its {len(jobs)} jobs keep every rule{ran}")
    return 0


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--on", type=lambda events: events.split(","))
    parser.add_argument("--presets")
    parser.add_argument("--commands")
    parser.add_argument("workflow")
    arguments = parser.parse_args()
    sys.exit(main(arguments.workflow, arguments.commands, arguments.on, arguments.presets))
