// The main program's view of config.json in the program folder, read once at start. The
// program uses the version, the start page and the cache folder name; the other keys are
// kept as read.
#pragma once

#include <QHash>
#include <QMultiHash>
#include <QString>

class AppConfig {
 public:
  // Created and loaded on first use; GUI thread only.
  static AppConfig* instance();
  static void release();

  void load();

  QString version() const { return version_; }
  QString cache() const { return cache_; }
  // The configured start page; "test" gives the bundled page in the program folder.
  QString startUrl() const;
  QStringList dynamicPptDomains(const QString& key) const;
  QString serviceValue(const QString& key) const;

  bool ignoreProxy() const { return ignoreProxy_; }
  bool flash2na() const { return flash2na_; }
  bool vls2flash() const { return vls2flash_; }
  QString app() const { return app_; }
  QString title() const { return title_; }
  QString url() const { return url_; }
  QString channelId() const { return ChannelID_; }
  QString updateHost() const { return UpdateHost_; }
  QHash<QString, QString> pptDomainList() const { return ppt_domain_list_; }
  QString sensorsUrl() const { return sensorsUrl_; }
  QString cookieDomain() const { return cookieDomain_; }
  QString classHost() const { return classHost_; }
  QString wop() const { return wop_; }
  QString login() const { return login_; }

 private:
  AppConfig() = default;

  QString version_;
  QString app_;
  QString title_;
  QString url_;
  QString ChannelID_;
  QString UpdateHost_;
  QHash<QString, QString> ppt_domain_list_;
  QMultiHash<QString, QString> dynamic_ppt_domain_list_;
  QString sensorsUrl_;
  QHash<QString, QString> service_;
  QString cookieDomain_;
  QString classHost_;
  QString wop_;
  QString login_;
  QString cache_;
  bool ignoreProxy_ = true;
  bool flash2na_ = false;
  bool vls2flash_ = true;
};
