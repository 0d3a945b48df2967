// Every browser test file: what a test opened closes when the test ends (harness.ts).
import { afterEach, beforeEach } from 'vitest';
import { beginTestScope, endTestScope } from './harness';

beforeEach(() => beginTestScope());
afterEach(() => endTestScope());
