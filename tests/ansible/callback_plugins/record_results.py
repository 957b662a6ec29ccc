# A callback of the tests only: each task result, as the modules returned it,
# one JSON line per task and host in the file TESSARO_RECORD_RESULTS names.
# The screen output stays the default one, so that what a user sees and what
# the modules returned come from one run.

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import json
import os

from ansible.plugins.callback import CallbackBase


class CallbackModule(CallbackBase):
    CALLBACK_VERSION = 2.0
    CALLBACK_TYPE = 'aggregate'
    CALLBACK_NAME = 'record_results'
    CALLBACK_NEEDS_ENABLED = True

    def _record(self, result, status):
        line = dict(task=result._task.get_name(), host=result._host.get_name(), status=status,
                    result=result._result)
        with open(os.environ['TESSARO_RECORD_RESULTS'], 'a') as stream:
            stream.write(json.dumps(line, default=str) + '\n')

    def v2_runner_on_ok(self, result):
        self._record(result, 'ok')

    def v2_runner_on_failed(self, result, ignore_errors=False):
        self._record(result, 'failed')

    def v2_runner_on_skipped(self, result):
        self._record(result, 'skipped')
