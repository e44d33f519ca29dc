import type { ReactNode } from "react";
import { SearchField, type SearchFieldProps } from "./SearchField";

export interface PageLayoutProps {
  title: ReactNode;
  badge?: ReactNode;
  subtitle?: ReactNode;
  accessory?: ReactNode;
  /** A search field at the header's right, with these properties. */
  search?: SearchFieldProps;
  children?: ReactNode;
}

/** A whole scrolling page: the header, then the blocks in one centred column. */
export function PageLayout({ title, badge, subtitle, accessory, search, children }: PageLayoutProps) {
  return (
    <div className="q-page">
      <div className="q-page-column">
        <header className="q-page-header">
          <div className="q-page-heading">
            <div className="q-page-title-line">
              <h1 className="q-page-title">{title}</h1>
              {badge}
            </div>
            {subtitle !== undefined && <div className="q-page-subtitle">{subtitle}</div>}
          </div>
          {(accessory !== undefined || search) && (
            <div className="q-page-aside">
              {accessory}
              {search && <SearchField {...search} />}
            </div>
          )}
        </header>
        {children}
      </div>
    </div>
  );
}
