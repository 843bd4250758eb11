#!/usr/bin/python
# -*- coding: utf-8 -*-

DOCUMENTATION = r"""
module: status
short_description: Ask a Brisvane site its installed version
description:
  - Runs C(brisvane console status) on the controller. Changes nothing.
options:
  site:
    description: The site, as the console names it (HOST[:PORT] or a name of its site list).
    type: str
    required: true
  brisvane:
    description: The brisvane command.
    type: path
    default: brisvane
  timeout:
    description: Seconds to wait for the site's answer.
    type: int
    default: 30
"""

RETURN = r"""
version:
  description: The installed version the site reported; null when it reported none.
  type: str
  returned: always
busy:
  description: Whether the site is busy with another console (then no version is known).
  type: bool
  returned: always
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.brisvane.fleet.plugins.module_utils.console import NO_VERSION_LINE, ask_status, last_words


def main():
    module = AnsibleModule(
        argument_spec=dict(
            site=dict(type="str", required=True),
            brisvane=dict(type="path", default="brisvane"),
            timeout=dict(type="int", default=30),
        ),
        supports_check_mode=True,
    )
    params = module.params
    rc, version, busy, out, err = ask_status(module, params["brisvane"], params["site"], params["timeout"])
    if version is None and not busy and not NO_VERSION_LINE.search(out):
        module.fail_json(msg=last_words(out, err), rc=rc, stdout=out, stderr=err)
    module.exit_json(changed=False, version=version, busy=busy, rc=rc)


if __name__ == "__main__":
    main()
