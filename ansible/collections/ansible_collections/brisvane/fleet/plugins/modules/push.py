#!/usr/bin/python
# -*- coding: utf-8 -*-

DOCUMENTATION = r"""
module: push
short_description: Install a package on a Brisvane site
description:
  - Asks the site its installed version (C(brisvane console status)); when it is the
    package's version already, nothing is pushed and the task is unchanged. Otherwise
    runs C(brisvane console push --site SITE --package DIR --yes) on the controller.
  - changed when the site installed the package; failed on any other ending, with the
    console's exit status (rc) and its last words (msg).
  - In check mode only the version is asked.
options:
  site:
    description: The site, as the console names it (HOST[:PORT] or a name of its site list).
    type: str
    required: true
  package:
    description: The install package's folder on the controller.
    type: path
    required: true
  brisvane:
    description: The brisvane command.
    type: path
    default: brisvane
  timeout:
    description: Seconds the push waits for the site's outcome (the console's --timeout).
    type: int
    default: 600
  retry_for:
    description:
      - How long a push that broke (the site busy or unreachable, the connection lost before
        the site began to install) is tried again (the console's --retry-for; 0 tries once).
    type: str
    default: 1h
  force:
    description: Push also when the site has the package's version installed.
    type: bool
    default: false
"""

RETURN = r"""
version_before:
  description: The version the site reported before the push; null when it reported none.
  type: str
  returned: always
version:
  description: The package's version.
  type: str
  returned: always
rc:
  description: The console's exit status (brisvane console push --help lists them).
  type: int
  returned: when a push ran
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.brisvane.fleet.plugins.module_utils.console import (
    EXIT_DECLINED,
    ask_status,
    last_words,
    package_version,
)


def main():
    module = AnsibleModule(
        argument_spec=dict(
            site=dict(type="str", required=True),
            package=dict(type="path", required=True),
            brisvane=dict(type="path", default="brisvane"),
            timeout=dict(type="int", default=600),
            retry_for=dict(type="str", default="1h"),
            force=dict(type="bool", default=False),
        ),
        supports_check_mode=True,
    )
    params = module.params
    version = package_version(params["package"])
    if not version:
        module.fail_json(msg="the package folder has no version.txt (at its top or in data-a): " + params["package"])
    rc, before, busy, out, err = ask_status(module, params["brisvane"], params["site"], 30)
    if rc != 0 and before is None:
        module.fail_json(msg=last_words(out, err), rc=rc, stdout=out, stderr=err, version=version,
                         version_before=None)
    if before == version and not params["force"]:
        module.exit_json(changed=False, version=version, version_before=before,
                         msg="the site has version " + version + " installed already")
    if module.check_mode:
        module.exit_json(changed=True, version=version, version_before=before)

    rc, out, err = module.run_command([
        params["brisvane"], "console", "push", "--site", params["site"], "--package", params["package"],
        "--yes", "--timeout", str(params["timeout"]), "--retry-for", params["retry_for"],
    ])
    result = dict(rc=rc, stdout=out, stderr=err, version=version, version_before=before)
    if rc == 0:
        module.exit_json(changed=True, msg="the site installed version " + version, **result)
    if rc == EXIT_DECLINED:
        module.exit_json(changed=False, msg="the update was declined at the version check", **result)
    module.fail_json(msg=last_words(out, err), **result)


if __name__ == "__main__":
    main()
