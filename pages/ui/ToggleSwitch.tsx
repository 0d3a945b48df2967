export interface ToggleSwitchProps {
  checked: boolean;
  onChange: (next: boolean) => void;
  disabled?: boolean;
}

export function ToggleSwitch({ checked, onChange, disabled = false }: ToggleSwitchProps) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      title={checked ? '已开启' : '已关闭'}
      disabled={disabled}
      onClick={() => {
        if (!disabled) onChange(!checked);
      }}
      className={`relative inline-block h-4 w-7 shrink-0 rounded-full transition-colors duration-200 ${
        checked ? 'bg-sky-500' : 'bg-slate-300'
      } ${disabled ? 'pointer-events-none opacity-40' : 'cursor-pointer'}`}
    >
      <span
        className="absolute top-0.5 h-3 w-3 rounded-full bg-[#fff] shadow-sm transition-[left] duration-200"
        style={{ left: checked ? 14 : 2 }}
      />
    </button>
  );
}
